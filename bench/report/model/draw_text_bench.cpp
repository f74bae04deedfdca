// Laying out and measuring the texts of a page set of 6,500 text objects
// (short labels and numbers, as the report forms hold) with the 600-dpi text
// layout, against HarfBuzz shaping the same texts with the same font file
// directly. Prints each time and the ratio after the benchmarks.
#include <benchmark/benchmark.h>

#include <hb.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_engine.h"
#include "report/model/draw_text.h"
#include "report/model/wide_strings.h"

namespace {

using namespace platform;
using namespace report;

// At this count the largest product i * 7919 in PageSetTexts is about 51 million, which still fits
// an int.
constexpr int kMemos = 6500;

// Labels of the report forms and the counts in their cells.
std::vector<String> PageSetTexts() {
  const char* labels[] = {"Вкупно", "Мажи", "Жени", "0-6", "7-14", "15-19", "20-64", "65+",
                          "Шифра", "Дијагноза", "Посети", "Прв пат", "Повторно", "Број на пациенти",
                          "J06 Акутни инфекции на горните дишни патишта", "I10 Есенцијална хипертензија"};
  std::vector<String> texts;
  texts.reserve(kMemos);
  for (int i = 0; i < kMemos; ++i) {
    // One text in three is a label, taken in turn: i = 0, 3, 6 pick labels 0, 1, 2, and at i = 48
    // the index 16 wraps back to label 0.
    if (i % 3 == 0) {
      texts.push_back(Utf8ToString(labels[(i / 3) % std::size(labels)]));
    } else {
      // Spreads the numbers over up to five digits without a random source, so each run lays out
      // the same texts: i = 1 gives 7919, i = 13 gives 102947 and so 2947.
      texts.push_back(IntToStr((i * 7919) % 100000));
    }
  }
  return texts;
}

std::map<std::string, double> best;  // seconds per run

// Keeps the smallest time per name. The first time is stored through the end() test, since
// best[name] alone would start from 0 and no time could beat it.
void Record(const std::string& name, double seconds) {
  auto it = best.find(name);
  if (it == best.end() || seconds < it->second) best[name] = seconds;
}

void BM_TextLayout(benchmark::State& state) {
  const std::vector<String> texts = PageSetTexts();
  TFont font;
  font.SetName(u"Arial");
  font.SetSize(8);
  TqvxDrawText& dt = qvxSharedDrawText();
  TqvxWideStrings lines;
  const TRect box{0, 0, 60, 15};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    long double total = 0;
    for (const String& text : texts) {
      // Locking and the full setup of font, options, gaps and box are repeated for each text, so
      // their cost is part of the layout time.
      TqvxDrawTextLocker locker(dt);
      lines.SetText(text);
      dt.SetFont(font);
      dt.SetOptions(true, false, false, false, true, true, 0);
      dt.SetGaps(0, 0, 2);
      dt.SetDimensions(1, 1, 1, box, box);
      dt.SetText(lines);
      total += dt.CalcHeight() + dt.CalcWidth();
    }
    // The sum has no other use; without this the compiler could drop the work that produces it.
    benchmark::DoNotOptimize(total);
    Record("layout", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

void BM_HarfBuzzShaping(benchmark::State& state) {
  const std::vector<String> texts = PageSetTexts();
  const TFontFace& face = FindFontFace(u"Arial", false, false);
  hb_blob_t* blob = hb_blob_create_from_file(face.FileName().c_str());
  hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(face.FaceIndex()));
  hb_font_t* hb_font = hb_font_create(hb_face);
  // 8 * 600 / 72 is 66.67 pixels, rounded to 67; the factor 64 makes the advances come out in 1/64
  // pixel.
  hb_font_set_scale(hb_font, 67 * 64, 67 * 64);  // 8 points at 600 dpi
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    long total = 0;
    for (const String& text : texts) {
      // Empties the buffer but keeps its memory for the next text. The segment properties go too,
      // so they are guessed again below, after the text is added and before hb_shape needs them.
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                          static_cast<int>(text.size()));
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(hb_font, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
      for (unsigned i = 0; i < count; ++i) total += positions[i].x_advance;
    }
    benchmark::DoNotOptimize(total);
    Record("harfbuzz", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  // Gives back the reference from each create call, dependants first; the font holds its own
  // reference to the face, and the face to the blob.
  hb_buffer_destroy(buffer);
  hb_font_destroy(hb_font);
  hb_face_destroy(hb_face);
  hb_blob_destroy(blob);
}

// The fixed count gives both benchmarks the same 20 chances at a best time.
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HarfBuzzShaping)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter on the command line can leave one side unrun. Looking it up with [] would
  // then insert 0 and spoil the ratio.
  if (best.count("layout") != 0 && best.count("harfbuzz") != 0) {
    const double l = best["layout"], h = best["harfbuzz"];
    std::printf("%d texts: layout %.2f ms  HarfBuzz %.2f ms  ratio %.2f\n", kMemos, l * 1000, h * 1000, l / h);
  }
  return 0;
}
