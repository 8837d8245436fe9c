// animblock.h: the animation block of native drawings (tag 0xFB00), which
// stores the sequences of one object right before the object's record.
//
// Layout (big-endian; a long text is an i32 count and the characters, wide
// or narrow by the file's text flag, count 0 for no name):
//   tag u16 0xFB00, sequence count i32 (at least 1), then per sequence:
//   name, start f64, repeat i32, flags i32 (bit 0: spatial mode, bit 1:
//   restore), step count i32, then per step: name, duration f64, atom
//   count i32, then per atom: flags i32, class i32 and the class's payload.
//   Transform payload: apply-to i32, kind i32, then f32 values by kind
//   (rotate: centre 3, axis point 3, start and target angle; scale: centre
//   3, start factors 3, target factors 3; translate: start 3, target 3;
//   shear: centre 3, start pair, target pair; other kinds nothing).
//   Attribute payload: kind i32, then by value class: integer start and
//   target i32; float start and target f32; colour start and target as
//   three i16 each; flag target u8.
// A percent atom of a colour kind keeps its two f32 percentages in the six
// 16-bit colour slots: each percentage's bits, high half first, in red and
// green, with blue 0.
//
// Files written in version 1793 or lower store the reference time (0) in
// place of the start -1 of group and shiftable sequences.
//
// The reader is a reader of outside bytes: counts are checked against the
// bytes left, reals must be finite, and every payload has a fixed length by
// class and kind, so a value that a setter refuses is skipped and the
// stream stays aligned.
#pragma once

#include "engine/native/nativestream.h"

// Writes the block of an object with sequences (nothing without); the first
// write error, or 700 for an attribute atom whose kind has no value class.
int AnimWriteBlock(NativeStreamState* state, GrObjectHandle obj);
// Reads one block (its tag read) and leaves the list pending in the state
// for the next object record; any error frees the list.
int AnimReadBlock(NativeStreamState* state);
// The native stream's animation table: the block's reader and writer, the
// freeing of a list no object took and the hand-over of read lists.
const NativeStreamHooks* AnimNativeStreamHooks();
