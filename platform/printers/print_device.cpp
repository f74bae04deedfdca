// Print devices over Qt Print Support and CUPS. Qt enumerates the queues
// and reports their papers; their trays, resolution and unprintable
// margins come from the queue's printer description. A
// document is drawn into a PDF file of our own (QPdfWriter at the
// device's resolution, page size and margins) and handed to the spooler
// with its options at EndDoc, so that Abort simply drops the file. Raw
// documents go through libcups as they are.
#include "platform/printers/print_device.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/core/sysstr.h"

namespace platform {

PLATFORM_ENUM_INFO(TPrinterOrientation, "poPortrait", "poLandscape")
PLATFORM_CLASS_INFO(TPrinterCanvas) {}

namespace {

constexpr char16_t kPrinting[] = u"Printing in progress";
constexpr char16_t kNotPrinting[] = u"Printer is not currently printing";
constexpr char16_t kPageOpen[] = u"A page is already open";
constexpr char16_t kCannotWrite[] = u"Cannot write the print file %s";
constexpr char16_t kSpoolerRefused[] = u"The printer \"%s\" did not take the document: %s";
constexpr char16_t kQueueGone[] = u"the print queue no longer exists";
constexpr char16_t kServerUnreachable[] = u"the print server %s cannot be reached";
// How long the spooler's address is tried after a failure.
constexpr int kConnectTimeoutMs = 5000;

constexpr int32_t kVirtualDpi = 600;
constexpr double kVirtualMarginMm = 4.0;
constexpr double kMmPerInch = 25.4;
// Qt's table of standard papers has no ids above this one of the system's.
constexpr int32_t kLastStandardPaper = 118;

QString ToQString(const String& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
String FromQString(const QString& s) { return String(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

int32_t Tenths(double mm) { return static_cast<int32_t>(std::lround(mm * 10)); }

TPaperInfo PaperOf(int32_t id, const QPageSize& size) {
  QSizeF mm = size.size(QPageSize::Millimeter);
  return TPaperInfo{id, FromQString(size.name()), Tenths(mm.width()), Tenths(mm.height())};
}

// Trays of the printer descriptions' usual names, with the system's numbers.
struct BinName {
  const char* keyword;
  int32_t number;
};
constexpr BinName kBinNames[] = {
    {"Upper", DMBIN_UPPER},         {"Tray1", DMBIN_UPPER},         {"Lower", DMBIN_LOWER},
    {"Tray2", DMBIN_LOWER},         {"Middle", DMBIN_MIDDLE},       {"Manual", DMBIN_MANUAL},
    {"ManualFeed", DMBIN_MANUAL},   {"Envelope", DMBIN_ENVELOPE},   {"EnvManual", DMBIN_ENVMANUAL},
    {"Auto", DMBIN_AUTO},           {"AutoSelect", DMBIN_AUTO},     {"Default", DMBIN_AUTO},
    {"Tractor", DMBIN_TRACTOR},     {"SmallFormat", DMBIN_SMALLFMT}, {"LargeFormat", DMBIN_LARGEFMT},
    {"LargeCapacity", DMBIN_LARGECAPACITY}, {"Cassette", DMBIN_CASSETTE}, {"FormSource", DMBIN_FORMSOURCE},
};

struct Tray {
  TBinInfo info;
  std::string keyword;  // the InputSlot choice; empty for the single automatic tray
};

// What the queue's printer description says beyond Qt: the InputSlot
// choices with the default tray, the default resolution (0 when it names
// none) and the unprintable margins of each paper by its keyword (points).
struct Description {
  std::vector<Tray> trays;
  int32_t default_bin = DMBIN_AUTO;
  int32_t dpi = 0;
  std::map<std::string, QMarginsF> margins;
  QMarginsF custom_margins;
};

Description ReadDescription(const QString& printer) {
  Description desc;
  std::vector<Tray>& trays = desc.trays;
  int32_t& default_bin = desc.default_bin;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (const char* file = cupsGetPPD(printer.toUtf8().constData())) {
    std::string path = file;
    if (ppd_file_t* ppd = ppdOpenFile(path.c_str())) {
      if (ppd_option_t* option = ppdFindOption(ppd, "InputSlot")) {
        int32_t next_user = DMBIN_USER + 1;
        for (int i = 0; i < option->num_choices; ++i) {
          const ppd_choice_t& choice = option->choices[i];
          int32_t number = 0;
          for (const BinName& b : kBinNames) {
            if (strcasecmp(b.keyword, choice.choice) == 0) number = b.number;
          }
          for (const Tray& t : trays) {
            if (t.info.Number == number) number = 0;
          }
          if (number == 0) number = next_user++;
          trays.push_back(Tray{TBinInfo{number, Utf8ToString(choice.text[0] ? choice.text : choice.choice)},
                               choice.choice});
          if (strcmp(choice.choice, option->defchoice) == 0) default_bin = number;
        }
      }
      if (ppd_option_t* option = ppdFindOption(ppd, "Resolution")) desc.dpi = atoi(option->defchoice);
      for (int i = 0; i < ppd->num_sizes; ++i) {
        const ppd_size_t& size = ppd->sizes[i];
        desc.margins[size.name] = QMarginsF(size.left, size.length - size.top, size.width - size.right, size.bottom);
      }
      desc.custom_margins = QMarginsF(ppd->custom_margins[0], ppd->custom_margins[3], ppd->custom_margins[2],
                                      ppd->custom_margins[1]);
      ppdClose(ppd);
    }
    unlink(path.c_str());
  }
#pragma GCC diagnostic pop
  if (trays.empty()) trays.push_back(Tray{TBinInfo{DMBIN_AUTO, u"Automatically Select"}, {}});
  return desc;
}

TPrinterPropertiesDialog& PropertiesDialogHook() {
  static auto* hook = new TPrinterPropertiesDialog();
  return *hook;
}

}  // namespace

void SetPrinterPropertiesDialog(TPrinterPropertiesDialog dialog) { PropertiesDialogHook() = std::move(dialog); }

bool TPrintDevice::PropertiesDialog() {
  const TPrinterPropertiesDialog& dialog = PropertiesDialogHook();
  if (!dialog) return false;
  TDeviceMode mode = Mode();
  if (!dialog(*this, mode)) return false;
  SetMode(mode);
  return true;
}

bool FindStandardPaper(int32_t id, TPaperInfo& paper) {
  if (id <= 0 || id > kLastStandardPaper) return false;
  QPageSize::PageSizeId qid = QPageSize::id(id);
  if (qid == QPageSize::Custom) return false;
  paper = PaperOf(id, QPageSize(qid));
  return true;
}

std::vector<TPrinterInfo> EnumPrinters() {
  std::vector<TPrinterInfo> out;
  QString def = QPrinterInfo::defaultPrinterName();
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    out.push_back(TPrinterInfo{FromQString(name), String(), name == def});
  }
  return out;
}

String DefaultPrinterName() { return FromQString(QPrinterInfo::defaultPrinterName()); }

struct TPrintDevice::Impl {
  String name;
  bool is_virtual = false;
  // Unprintable margins in points by paper keyword (system printers).
  std::map<std::string, QMarginsF> margins;
  QMarginsF custom_margins;
  std::vector<TPaperInfo> papers;
  std::vector<QPageSize> page_sizes;  // beside papers
  std::vector<Tray> trays;
  std::vector<TBinInfo> bins;
  TDeviceMode default_mode;
  TDeviceMode mode;
  QPageLayout layout;  // of `mode`
  TDeviceCaps caps;    // of `mode`
  String last_error;
  int32_t dpi = kVirtualDpi;
  std::unique_ptr<TPrinterCanvas> canvas;

  // The current document.
  bool printing = false;
  bool page_open = false;
  int32_t page_number = 0;
  int32_t job_pages = 0;  // pages in the PDF of the current job
  String title;
  String file_name;
  TDeviceMode doc_mode;  // the settings of the current job
  std::unique_ptr<QTemporaryFile> spool_file;
  // Jobs of the document whose settings the pages after them changed: they
  // go to the queue with the last one at EndDoc, so Abort drops them all.
  struct FinishedJob {
    std::unique_ptr<QTemporaryFile> file;
    TDeviceMode mode;
  };
  std::vector<FinishedJob> finished;
  QString doc_file;
  std::unique_ptr<QPdfWriter> doc;  // draws the document into a PDF file
  QPainter painter;
  // The current raw document.
  int raw_job = 0;
  bool raw_open = false;

  QPageSize PageSizeOf(const TDeviceMode& m) const {
    if (m.PaperSize == DMPAPER_USER && m.PaperWidth > 0 && m.PaperLength > 0) {
      return QPageSize(QSizeF(m.PaperWidth / 10.0, m.PaperLength / 10.0), QPageSize::Millimeter, QString(),
                       QPageSize::ExactMatch);
    }
    for (size_t i = 0; i < papers.size(); ++i) {
      if (papers[i].Id == m.PaperSize) return page_sizes[i];
    }
    TPaperInfo standard;
    if (FindStandardPaper(m.PaperSize, standard)) return QPageSize(QPageSize::id(m.PaperSize));
    for (size_t i = 0; i < papers.size(); ++i) {
      if (papers[i].Id == default_mode.PaperSize) return page_sizes[i];
    }
    return QPageSize(QPageSize::A4);
  }

  static QPageLayout::Orientation OrientationOf(const TDeviceMode& m) {
    return m.Orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait;
  }

  // The page layout of the settings, with the device's unprintable margins.
  QPageLayout LayoutOf(const TDeviceMode& m) const {
    QPageSize size = PageSizeOf(m);
    QMarginsF mm(kVirtualMarginMm, kVirtualMarginMm, kVirtualMarginMm, kVirtualMarginMm);
    if (!is_virtual) {
      auto it = margins.find(size.key().toStdString());
      QMarginsF points = it != margins.end() ? it->second : custom_margins;
      mm = points * (kMmPerInch / 72.0);
      if (m.Orientation == DMORIENT_LANDSCAPE) {
        // The sheet turns counter-clockwise: its left edge goes to the bottom.
        mm = QMarginsF(mm.top(), mm.right(), mm.bottom(), mm.left());
      }
    }
    return QPageLayout(size, OrientationOf(m), mm, QPageLayout::Millimeter);
  }

  // Computed in millimetres (Qt's pixel rectangles go through whole points).
  void SetMode(const TDeviceMode& m) {
    mode = m;
    if (mode.Copies < 1) mode.Copies = 1;
    layout = LayoutOf(mode);
    caps = CapsOf(layout);
  }

  TDeviceCaps CapsOf(const QPageLayout& layout) const {
    QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    if (layout.orientation() == QPageLayout::Landscape) size.transpose();
    QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    auto px = [this](double mm) { return static_cast<int32_t>(std::lround(mm / kMmPerInch * dpi)); };
    TDeviceCaps caps;
    caps.LogPixelsX = dpi;
    caps.LogPixelsY = dpi;
    caps.PhysicalWidth = px(size.width());
    caps.PhysicalHeight = px(size.height());
    caps.PhysicalOffsetX = px(margins.left());
    caps.PhysicalOffsetY = px(margins.top());
    caps.HorzRes = caps.PhysicalWidth - caps.PhysicalOffsetX - px(margins.right());
    caps.VertRes = caps.PhysicalHeight - caps.PhysicalOffsetY - px(margins.bottom());
    return caps;
  }

  void EndPainting() {
    if (painter.isActive()) painter.end();
  }

  void ResetDoc() {
    EndPainting();
    doc.reset();
    spool_file.reset();
    finished.clear();
    printing = false;
    page_open = false;
  }

  bool Fail(const String& message) {
    last_error = message;
    return false;
  }
  // Names the printer and what happened: the spooler's text, that the
  // print server cannot be reached or that the queue is gone (in both the
  // spooler speaks of a missing file).
  bool SpoolerError() {
    String reason = Utf8ToString(cupsLastErrorString());
    const char* server = cupsServer();
    http_t* http = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
    if (http == nullptr) {
      reason = Format(kServerUnreachable, {Utf8ToString(server)});
    } else {
      const QByteArray printer = ToQString(name).toUtf8();
      if (cups_dest_t* dest = cupsGetNamedDest(http, printer.constData(), nullptr)) {
        cupsFreeDests(1, dest);
      } else {
        reason = kQueueGone;
      }
      httpClose(http);
    }
    return Fail(Format(kSpoolerRefused, {name, reason}));
  }

  // The settings the spooler takes once for a whole job.
  static bool SameJobSettings(const TDeviceMode& a, const TDeviceMode& b) {
    return a.PaperSize == b.PaperSize && a.PaperWidth == b.PaperWidth && a.PaperLength == b.PaperLength &&
           a.DefaultSource == b.DefaultSource && a.Duplex == b.Duplex && a.Copies == b.Copies &&
           a.Collate == b.Collate;
  }

  // A new PDF for the next pages: the file printed to, or a spool file that
  // goes to the queue when its job ends.
  bool OpenDocFile() {
    QString target = ToQString(file_name);
    if (file_name.empty()) {
      QString pattern = QDir::tempPath() + QStringLiteral("/kvd-print-XXXXXX.pdf");
      spool_file = std::make_unique<QTemporaryFile>(pattern);
      if (!spool_file->open()) {
        spool_file.reset();
        return Fail(Format(kCannotWrite, {FromQString(pattern)}));
      }
      target = spool_file->fileName();
      spool_file->close();
    }
    doc = std::make_unique<QPdfWriter>(target);
    doc->setResolution(dpi);
    doc->setTitle(ToQString(title));
    doc->setCreator(QCoreApplication::applicationName());
    doc_file = target;
    job_pages = 0;
    return true;
  }

  // Ends the PDF of the pages drawn so far; a spooled one waits for
  // SpoolFinished.
  bool FinishJob() {
    bool ok = painter.end();
    if (!ok) Fail(Format(kCannotWrite, {FromQString(doc_file)}));
    if (ok && spool_file) finished.push_back(FinishedJob{std::move(spool_file), doc_mode});
    doc.reset();
    spool_file.reset();
    return ok;
  }

  // Hands the finished jobs to the queue in order; stops at the first the
  // spooler refuses.
  bool SpoolFinished() {
    for (const FinishedJob& job : finished) {
      if (!Spool(*job.file, job.mode)) return false;
    }
    finished.clear();
    return true;
  }

  // Sends a finished PDF to the queue with its settings.
  bool Spool(const QTemporaryFile& file, const TDeviceMode& m) {
    QByteArray printer = ToQString(name).toUtf8();
    QByteArray path = file.fileName().toUtf8();
    cups_option_t* options = nullptr;
    int count = 0;
    QByteArray media = PageSizeOf(m).key().toUtf8();
    count = cupsAddOption("media", media.constData(), count, &options);
    QByteArray copies = QByteArray::number(std::max(1, m.Copies));
    count = cupsAddOption("copies", copies.constData(), count, &options);
    count = cupsAddOption("Collate", m.Collate ? "True" : "False", count, &options);
    const char* sides = m.Duplex == DMDUP_VERTICAL     ? "two-sided-long-edge"
                        : m.Duplex == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                       : "one-sided";
    count = cupsAddOption("sides", sides, count, &options);
    for (const Tray& t : trays) {
      if (t.info.Number == m.DefaultSource && !t.keyword.empty()) {
        count = cupsAddOption("InputSlot", t.keyword.c_str(), count, &options);
      }
    }
    QByteArray job_title = ToQString(title).toUtf8();
    int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.constData(), path.constData(), job_title.constData(), count,
                             options);
    cupsFreeOptions(count, options);
    if (job <= 0) SpoolerError();
    return job > 0;
  }
};

TPrinterCanvas::TPrinterCanvas(TPrintDevice* device) : device_(device) {}
TPrinterCanvas::~TPrinterCanvas() = default;

int32_t TPrinterCanvas::PixelsPerInchX() const { return device_->Caps().LogPixelsX; }
int32_t TPrinterCanvas::PixelsPerInchY() const { return device_->Caps().LogPixelsY; }

TRect TPrinterCanvas::DeviceRect() const {
  TDeviceCaps caps = device_->Caps();
  return Rect(0, 0, caps.HorzRes, caps.VertRes);
}

QPainter* TPrinterCanvas::BeginPaint() {
  TPrintDevice::Impl& d = device_->impl();
  if (!d.page_open || !d.painter.isActive()) return nullptr;
  return &d.painter;
}

void TPrinterCanvas::EndPaint() {}

TPrintDevice::TPrintDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->canvas = std::make_unique<TPrinterCanvas>(this);
}

TPrintDevice::~TPrintDevice() {
  impl_->ResetDoc();
  if (impl_->raw_open) EndRawDoc();
}

std::unique_ptr<TPrintDevice> TPrintDevice::Open(const String& name) {
  QPrinterInfo info = QPrinterInfo::printerInfo(ToQString(name));
  if (info.isNull()) return nullptr;
  auto d = std::make_unique<Impl>();
  d->name = name;
  Description desc = ReadDescription(info.printerName());
  d->trays = std::move(desc.trays);
  d->default_mode.DefaultSource = desc.default_bin;
  d->margins = std::move(desc.margins);
  d->custom_margins = desc.custom_margins;
  for (const Tray& t : d->trays) d->bins.push_back(t.info);
  QList<int> resolutions = info.supportedResolutions();
  d->dpi = desc.dpi > 0 ? desc.dpi : !resolutions.isEmpty() ? resolutions.front() : kVirtualDpi;
  int32_t next_user = DMPAPER_USER + 1;
  for (const QPageSize& size : info.supportedPageSizes()) {
    int32_t id = size.windowsId();
    bool taken = id <= 0 || id >= DMPAPER_USER;
    for (const TPaperInfo& p : d->papers) taken = taken || p.Id == id;
    if (taken) id = next_user++;
    d->papers.push_back(PaperOf(id, size));
    d->page_sizes.push_back(size);
  }
  QPageSize def = info.defaultPageSize();
  d->default_mode.PaperSize = DMPAPER_A4;
  for (size_t i = 0; i < d->page_sizes.size(); ++i) {
    if (d->page_sizes[i].isEquivalentTo(def)) {
      d->default_mode.PaperSize = d->papers[i].Id;
      break;
    }
  }
  switch (info.defaultDuplexMode()) {
    case QPrinter::DuplexLongSide: d->default_mode.Duplex = DMDUP_VERTICAL; break;
    case QPrinter::DuplexShortSide: d->default_mode.Duplex = DMDUP_HORIZONTAL; break;
    default: d->default_mode.Duplex = DMDUP_SIMPLEX; break;
  }
  d->SetMode(d->default_mode);
  return std::unique_ptr<TPrintDevice>(new TPrintDevice(std::move(d)));
}

std::unique_ptr<TPrintDevice> TPrintDevice::OpenVirtual() {
  auto d = std::make_unique<Impl>();
  d->name = String(kVirtualPrinterName);
  d->is_virtual = true;
  d->dpi = kVirtualDpi;
  for (int32_t id = 1; id <= kLastStandardPaper; ++id) {
    TPaperInfo paper;
    if (FindStandardPaper(id, paper)) {
      d->papers.push_back(paper);
      d->page_sizes.push_back(QPageSize(QPageSize::id(id)));
    }
  }
  d->trays.push_back(Tray{TBinInfo{DMBIN_AUTO, u"Automatically Select"}, {}});
  d->bins.push_back(d->trays.back().info);
  d->SetMode(d->default_mode);
  return std::unique_ptr<TPrintDevice>(new TPrintDevice(std::move(d)));
}

const String& TPrintDevice::Name() const { return impl_->name; }
bool TPrintDevice::IsVirtual() const { return impl_->is_virtual; }
const TDeviceMode& TPrintDevice::DefaultMode() const { return impl_->default_mode; }
const std::vector<TPaperInfo>& TPrintDevice::Papers() const { return impl_->papers; }
const std::vector<TBinInfo>& TPrintDevice::Bins() const { return impl_->bins; }

std::vector<int32_t> TPrintDevice::Resolutions() const {
  if (impl_->is_virtual) return {kVirtualDpi};
  std::vector<int32_t> out;
  for (int r : QPrinterInfo::printerInfo(ToQString(impl_->name)).supportedResolutions()) out.push_back(r);
  if (out.empty()) out.push_back(impl_->dpi);
  return out;
}

const TDeviceMode& TPrintDevice::Mode() const { return impl_->mode; }

void TPrintDevice::SetMode(const TDeviceMode& mode) {
  impl_->SetMode(mode);
}

TDeviceCaps TPrintDevice::Caps() const { return impl_->caps; }

TPrinterCanvas* TPrintDevice::Canvas() const { return impl_->canvas.get(); }

bool TPrintDevice::BeginDoc(const String& title, const String& file_name) {
  Impl& d = *impl_;
  if (d.printing || d.raw_open) return d.Fail(kPrinting);
  d.last_error.clear();
  d.title = title;
  d.file_name = file_name;
  d.doc_mode = d.mode;
  d.page_number = 0;
  d.page_open = false;
  // The virtual printer's documents go nowhere unless printed to a file.
  if ((!d.is_virtual || !file_name.empty()) && !d.OpenDocFile()) return false;
  d.printing = true;
  return true;
}

bool TPrintDevice::StartPage() {
  Impl& d = *impl_;
  if (!d.printing || d.page_open) return d.Fail(d.printing ? kPageOpen : kNotPrinting);
  // The spooler takes paper, tray, duplex and copies once per job: a page
  // that changes them ends the job and starts the next under the same title
  // (all go to the queue at EndDoc).
  if (d.spool_file && d.job_pages > 0 && !Impl::SameJobSettings(d.doc_mode, d.mode)) {
    if (!d.FinishJob() || !d.OpenDocFile()) {
      d.ResetDoc();
      return false;
    }
    d.doc_mode = d.mode;
  }
  if (d.doc) {
    d.doc->setPageLayout(d.layout);
    bool started = d.job_pages == 0 ? d.painter.begin(d.doc.get()) : d.doc->newPage();
    if (!started) return d.Fail(Format(kCannotWrite, {FromQString(d.doc_file)}));
    ++d.job_pages;
  }
  d.page_open = true;
  ++d.page_number;
  return true;
}

bool TPrintDevice::EndPage() {
  Impl& d = *impl_;
  if (!d.page_open) return d.Fail(kNotPrinting);
  d.page_open = false;
  return true;
}

bool TPrintDevice::EndDoc() {
  Impl& d = *impl_;
  if (!d.printing) return d.Fail(kNotPrinting);
  bool ok = true;
  if (d.painter.isActive()) ok = d.FinishJob();
  if (ok) ok = d.SpoolFinished();
  d.ResetDoc();
  return ok;
}

bool TPrintDevice::Abort() {
  Impl& d = *impl_;
  if (!d.printing) return d.Fail(kNotPrinting);
  bool to_file = !d.file_name.empty() && d.painter.isActive();
  d.ResetDoc();
  if (to_file) QFile::remove(ToQString(d.file_name));
  return true;
}

bool TPrintDevice::Printing() const { return impl_->printing; }
bool TPrintDevice::PageOpen() const { return impl_->page_open; }
int32_t TPrintDevice::PageNumber() const { return impl_->page_number; }
const String& TPrintDevice::LastError() const { return impl_->last_error; }

bool TPrintDevice::BeginRawDoc(const String& title) {
  Impl& d = *impl_;
  if (d.printing || d.raw_open) return d.Fail(kPrinting);
  d.last_error.clear();
  if (d.is_virtual) {
    d.raw_open = true;
    return true;
  }
  QByteArray printer = ToQString(d.name).toUtf8();
  QByteArray job_title = ToQString(title).toUtf8();
  d.raw_job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.constData(), job_title.constData(), 0, nullptr);
  if (d.raw_job <= 0) return d.SpoolerError();
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.constData(), d.raw_job, job_title.constData(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    d.SpoolerError();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.constData(), d.raw_job, 0);
    d.raw_job = 0;
    return false;
  }
  d.raw_open = true;
  return true;
}

bool TPrintDevice::WriteRaw(std::string_view bytes) {
  Impl& d = *impl_;
  if (!d.raw_open) return d.Fail(kNotPrinting);
  if (d.raw_job == 0) return true;
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE) return true;
  return d.SpoolerError();
}

bool TPrintDevice::EndRawDoc() {
  Impl& d = *impl_;
  if (!d.raw_open) return d.Fail(kNotPrinting);
  d.raw_open = false;
  if (d.raw_job == 0) return true;
  QByteArray printer = ToQString(d.name).toUtf8();
  d.raw_job = 0;
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.constData()) == IPP_STATUS_OK) return true;
  return d.SpoolerError();
}

}  // namespace platform
