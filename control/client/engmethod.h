// engmethod.h: how the command files build one method request and read
// its reply (the shape every method command shares):
//   1. fill the block header from the connection, set the method code;
//   2. copy the arguments into their fields (A, B, C, R and the words of R);
//   3. send it as request 0xF002 with 16,460 bytes (and the string list
//      the method takes, when it takes one);
//   4. for getters, read the method reply into the block and take the
//      result out of its field.
// Private to the control's command files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/client/engchannel.h"

class EngMethodCall {
 public:
  // A block for method `code`; without a connection every step fails.
  EngMethodCall(EngConnection* conn, int32_t code);

  // Text arguments, cut to `units` - 1 units and terminated.
  EngMethodCall& A(const char16_t* text, size_t units = kEngFieldUnits);
  EngMethodCall& B(const char16_t* text, size_t units = kEngFieldUnits);
  EngMethodCall& C(const char16_t* text, size_t units = kEngFieldUnits);
  EngMethodCall& R(const char16_t* text, size_t units = kEngFieldUnits);
  // Numbers in the words of field R (word 0, 1, 2).
  EngMethodCall& RInt(int32_t value, int word = 0);
  EngMethodCall& RF32(float value, int word = 0);
  // A string list the method takes: it goes with the request, after the
  // block (a list too long for a request goes through the channel memory,
  // where another control's reply may replace it). Its byte size, which the
  // method's R word carries, or 0 when it cannot be sent.
  uint32_t List(const std::vector<std::u16string>& strings);

  bool Ready() const { return conn_ != nullptr; }
  // Sends once; the result (kEngNoConnection without a connection).
  int32_t Send();
  // Reads the reply of the last send into the block: true when it came.
  bool Reply();
  // Results out of the block.
  std::u16string Text(size_t field, size_t units = kEngFieldUnits) const;
  int32_t Int(int word = 0) const;
  float F32(int word = 0) const;
  uint8_t* Data() { return block_.data(); }
  EngConnection* Conn() const { return conn_; }

 private:
  EngConnection* conn_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> list_;  // sent after the block (empty: none)
};

// The result of a command that had no connection to send on.
constexpr int32_t kEngNoConnection = INT32_MIN;

// Common endings. Each fails when the method cannot be sent.
// ok: the send result is not negative.
bool EngSendOk(EngMethodCall& m);
// ok>0: the send result is above 0.
bool EngSendPositive(EngMethodCall& m);
// The send result as a byte (0 without a connection).
uint8_t EngSendByte(EngMethodCall& m);
// reply; the text of `field` (cut to units - 1).
bool EngTextReply(EngMethodCall& m, std::u16string* out, size_t field = kEngFieldR,
                  size_t units = kEngFieldUnits);
// reply; the int of field R, or `failure`.
int32_t EngIntReply(EngMethodCall& m, int32_t failure);

// The two commonest rows: one text argument in field `argField` (A, B or
// C), and a text result in R or an int result in R.
bool EngArgTextReply(EngConnection* conn, int32_t code, size_t argField, const char16_t* arg,
                     std::u16string* out);
int32_t EngArgIntReply(EngConnection* conn, int32_t code, size_t argField, const char16_t* arg,
                       int32_t failure);
