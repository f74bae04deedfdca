// The clipboard over the toolkit's.
#include "platform/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/ui/application.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// Passes text between String and Qt's clipboard; each method first calls Initialize, because
// QGuiApplication::clipboard needs a running application object, and the repeated call costs only
// a flag test. No text is held here, so reads show what other programs put there.
String TClipboard::AsText() const {
  Application().Initialize();
  return FromQ(QGuiApplication::clipboard()->text());
}

void TClipboard::SetAsText(const String& value) {
  Application().Initialize();
  QGuiApplication::clipboard()->setText(ToQ(value));
}

bool TClipboard::HasText() const {
  Application().Initialize();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText();
}

void TClipboard::Clear() {
  Application().Initialize();
  QGuiApplication::clipboard()->clear();
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

}  // namespace platform
