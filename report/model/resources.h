// The report engine's named texts, button pictures and help: one
// process-wide table of strings filled from XML documents in the StrRes
// form (root "Resources", one "StrRes" element with Name and Text per
// text), the toolbar image lists cut from gzip-packed strips built into the
// program, and the call that opens the help file.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classes/object.h"
#include "platform/core/ustring.h"

namespace platform {
class TBitmap;
class TImageList;
class TStream;
class TStringList;
}  // namespace platform

namespace report {

class TqvxWideStrings;

class TqvxResources : public platform::TObject {
  PLATFORM_CLASS(TqvxResources, platform::TObject)

 public:
  // Empty table, HelpFile "QVUser.chm"; the language list is read from the
  // program's folder ("*.qvc").
  TqvxResources();
  ~TqvxResources() override;

  // A new name is appended; an existing one (compared without case) has its
  // text replaced in place.
  void AddW(const platform::String& ref, const platform::String& str);
  void Add(const platform::String& ref, const platform::String& str) { AddW(ref, str); }
  // Adds every line "name=text" whose two parts are not empty.
  void AddStrings(const platform::String& str);
  // `str` holds the bytes of a UTF-8 document in the StrRes form.
  void AddXML(const platform::AnsiString& str);
  void Clear();
  // The text of the name, or the name itself when the table lacks it; a
  // leading "!" is dropped in both cases.
  [[nodiscard]] platform::String Get(const platform::String& str_name) const;
  // A missing file is ignored.
  void LoadFromFile(const platform::String& file_name);
  // Reads a StrRes document (malformed XML raises "Invalid file format", a
  // CodePage that is no integer EConvertError) and refreshes the script
  // interpreter's messages.
  void LoadFromStream(platform::TStream& stream);
  // Sets the script interpreter's 17 messages from the texts of their names.
  void UpdateScriptMessages() const;

  // The image lists; all but the disabled list are cut from the program's
  // packed strip on first use (EResNotFound when it is missing).
  [[nodiscard]] platform::TImageList* DisabledButtonImages() const { return disabled_button_images_.get(); }
  [[nodiscard]] platform::TImageList* MainButtonImages();
  [[nodiscard]] platform::TImageList* PreviewButtonImages();
  [[nodiscard]] platform::TImageList* ObjectImages();
  [[nodiscard]] platform::TImageList* WizardImages();
  // Cut a strip into the lists (16 x 16; the wizard list 32 x 32). The
  // button strip alternates between the main and the disabled list.
  void SetButtonImages(platform::TBitmap* images, bool clear);
  void SetObjectImages(platform::TBitmap* images, bool clear);
  void SetPreviewButtonImages(platform::TBitmap* images, bool clear);
  void SetWizardImages(platform::TBitmap* images, bool clear);

  [[nodiscard]] platform::TStringList* Languages() const { return languages_.get(); }
  [[nodiscard]] const platform::String& HelpFile() const { return help_file_; }
  void SetHelpFile(const platform::String& value) { help_file_ = value; }
  // CodePage of the last table loaded.
  [[nodiscard]] uint32_t CodePage() const { return cp_; }

  // Opens the help file of the program's folder at the topic of the
  // sender's window class (start page for other classes). Without a help
  // viewer it says so in an error box.
  void Help(platform::TObject* sender);
  // The path Help opens for a sender of this class name.
  [[nodiscard]] platform::String HelpPath(const platform::String& class_name) const;

 private:
  void FillLanguages();
  void LoadStrip(platform::TImageList* list, const char16_t* resource);

  std::unique_ptr<platform::TImageList> disabled_button_images_;
  std::unique_ptr<platform::TImageList> main_button_images_;
  std::unique_ptr<platform::TStringList> names_;
  std::unique_ptr<platform::TImageList> object_images_;
  std::unique_ptr<platform::TImageList> preview_button_images_;
  std::unique_ptr<TqvxWideStrings> values_;
  std::unique_ptr<platform::TImageList> wizard_images_;
  std::unique_ptr<platform::TStringList> languages_;
  platform::String help_file_;
  uint32_t cp_ = 0;
};

// The single table, created on first use with the built-in English texts.
[[nodiscard]] TqvxResources& qvxSharedResources();
// Get of the decimal text of `id`.
[[nodiscard]] platform::String qvxResourceTextById(int id);

// Shows `path` ("file" or "file::/topic") with the desktop's program for
// the file (xdg-open, looked up on PATH). False when no such program is
// installed or it cannot be started.
bool qvxDisplayHelpTopic(platform::TObject* window, const platform::String& path);

}  // namespace report
