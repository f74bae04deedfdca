// The graphics library's registration: its classes for stored definitions
// and the script (by name), and the colour and charset names for integer
// properties ("Color = clBtnFace", "Font.Charset = RUSSIAN_CHARSET").
#pragma once

namespace platform {

// Registers TFont, TPen, TBrush, TPicture, TBitmap, TJPEGImage, TPngImage,
// TMetafile, TImageList and the identifier tables of TColor and
// TFontCharset. Calling it again does nothing more.
void RegisterGraphics();

}  // namespace platform
