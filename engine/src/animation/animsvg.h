// animsvg.h: SMIL animation of SVG drawings, handed to the SVG reader.
#pragma once

// Installs the conversion of SMIL elements into sequences into the SVG
// reader's animation seam (svgreader.h).
void AnimInstallSvgSequences();
