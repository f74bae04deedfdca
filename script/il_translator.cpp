// Source-to-IL translation: the grammar, read once per language into a
// tree of items, is interpreted against the source with backtracking; the
// items' node and add attributes emit the IL lines, which end up as the IL
// document. Used units are translated by nested translators.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "platform/classes/paths.h"
#include "platform/core/sysstr.h"
#include "script/il_parser.h"
#include "script/messages.h"
#include "script/script.h"
#include "script/tools.h"
#include "script/xml_document.h"

namespace script {

// Stack the grammar interpreter may use below MakeILScript; deeper nesting
// ends the translation with an error instead of exhausting the stack (the
// builder and the run time recurse along the same nesting).
constexpr uintptr_t kMaxStackUse = 1 << 20;

// Rule is given only to the top-level elements of a language document. The other kinds come from
// the element name through KindOf, and any name it does not know becomes a Reference to a rule of
// that name.
enum class TqsItemKind {
  Rule,
  Char,
  Keyword,
  Ident,
  Number,
  String,
  FrString,
  Eol,
  Sequence,
  Switch,
  OptionalSwitch,
  Loop,
  OptionalLoop,
  Optional,
  Reference,
};

// One element of the grammar, compiled. Items own their children, while a reference only points at
// a rule owned by TqsGrammar::rules. They are built once and then read through const pointers, so
// several translations can share them.
struct TqsGrammarItem {
  TqsItemKind kind = TqsItemKind::Rule;
  String name;     // lower-cased element name
  String text;     // lower-cased
  String node;     // lower-cased
  String add;
  String addtext;
  // Tells an addtext that is present but empty from one that is absent: the first emits an empty
  // text, the second makes Match emit the token it read.
  bool has_addtext = false;
  String err_text;  // the message the err attribute names, empty for none
  // Used by Char items: the character must follow directly, with no blanks skipped before it.
  bool skip0 = false;
  // Used by loops: an error recorded during a repeated loop is dropped, because a failing later
  // pass just means the loop has ended.
  bool skip1 = false;
  // Copied to term_ when this item's error is recorded, which lets a loop that has already
  // repeated drop that error.
  bool term1 = false;
  const TqsGrammarItem* rule = nullptr;  // a reference's rule
  std::vector<std::unique_ptr<TqsGrammarItem>> children;
};

// A language's compiled form. It holds the document because types points into its tree, and
// because GrammarOf uses the document's address as the cache key.
struct TqsGrammar {
  std::shared_ptr<const TqsXMLDocument> document;
  std::vector<std::pair<String, String>> settings;  // lower-cased name, text
  std::vector<String> keywords;
  std::vector<std::unique_ptr<TqsGrammarItem>> rules;
  const TqsGrammarItem* program = nullptr;
  const TqsXMLItem* types = nullptr;
  bool ends_with_mark = false;  // the start rule ends by reading its own end mark
};

namespace {

// Plain ASCII is converted in place. The first character from 0x80 up hands the whole string to
// the platform routine instead.
String Lower(const String& s) {
  for (char16_t c : s) {
    if (c >= 0x80) return platform::AnsiLowerCase(s);
  }
  String r = s;
  for (char16_t& c : r) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return r;
}

// Compares without regard to case. The length test comes first, so texts of different length are
// unequal before any case mapping is tried.
bool SameTextFast(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 0x80 || y >= 0x80) return platform::AnsiSameText(a, b);
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Expects a lower-cased name, as CompileItem passes it; the map is searched by exact text.
TqsItemKind KindOf(const String& name) {
  static const std::map<String, TqsItemKind> kinds{
      {u"char", TqsItemKind::Char},         {u"keyword", TqsItemKind::Keyword},
      {u"ident", TqsItemKind::Ident},       {u"number", TqsItemKind::Number},
      {u"string", TqsItemKind::String},     {u"frstring", TqsItemKind::FrString},
      {u"eol", TqsItemKind::Eol},           {u"sequence", TqsItemKind::Sequence},
      {u"switch", TqsItemKind::Switch},     {u"optionalswitch", TqsItemKind::OptionalSwitch},
      {u"loop", TqsItemKind::Loop},         {u"optionalloop", TqsItemKind::OptionalLoop},
      {u"optional", TqsItemKind::Optional},
  };
  auto it = kinds.find(name);
  return it == kinds.end() ? TqsItemKind::Reference : it->second;
}

// Compiles an element and, recursively, its children. Names, texts and nodes are lower-cased here
// so that matching need not do it each time, while add and addtext keep their case because they go
// into the IL as written.
std::unique_ptr<TqsGrammarItem> CompileItem(const TqsXMLItem* x, bool is_rule, const TqsXMLItem* errors) {
  auto item = std::make_unique<TqsGrammarItem>();
  item->name = Lower(x->Name());
  item->kind = is_rule ? TqsItemKind::Rule : KindOf(item->name);
  item->text = Lower(x->PropValue(u"text"));
  item->node = Lower(x->PropValue(u"node"));
  item->add = x->PropValue(u"add");
  item->has_addtext = x->PropExists(u"addtext");
  item->addtext = x->PropValue(u"addtext");
  String err = x->PropValue(u"err");
  if (!err.empty() && errors != nullptr) {
    // An err name that the errors list does not hold leaves err_text empty, and RecordError then
    // treats the item as having no message.
    int i = errors->Find(err);
    if (i >= 0) item->err_text = errors->ItemAt(i)->PropValue(u"text");
  }
  String skip = x->PropValue(u"skip");
  item->skip0 = skip == u"0";
  item->skip1 = skip == u"1";
  item->term1 = x->PropValue(u"term") == u"1";
  for (int i = 0; i < x->Count(); ++i) item->children.push_back(CompileItem((*x)[i], false, errors));
  return item;
}

// Runs after all rules are compiled, since a rule may refer to itself or to a later one. An
// unknown name is left null here and raises an exception only when Match reaches that reference.
void LinkReferences(TqsGrammarItem* item, const std::map<String, const TqsGrammarItem*>& rules) {
  if (item->kind == TqsItemKind::Reference) {
    auto it = rules.find(item->name);
    if (it != rules.end()) item->rule = it->second;
  }
  for (auto& c : item->children) LinkReferences(c.get(), rules);
}

// Reads the document in two passes. The first collects the settings, keywords, types and error
// texts, so that the second can resolve err attributes wherever the parser element stands in the
// document.
std::shared_ptr<const TqsGrammar> CompileGrammar(std::shared_ptr<const TqsXMLDocument> doc) {
  auto g = std::make_shared<TqsGrammar>();
  g->document = doc;
  const TqsXMLItem* root = doc->Root();
  const TqsXMLItem* errors = nullptr;
  std::map<String, const TqsGrammarItem*> by_name;
  for (int i = 0; i < root->Count(); ++i) {
    const TqsXMLItem* child = (*root)[i];
    String name = Lower(child->Name());
    if (name == u"parser") {
      int e = child->Find(u"errors");
      if (e >= 0) errors = child->ItemAt(e);
      for (int k = 0; k < child->Count(); ++k) {
        const TqsXMLItem* s = (*child)[k];
        String sname = Lower(s->Name());
        if (sname == u"keywords") {
          for (int w = 0; w < s->Count(); ++w) g->keywords.push_back((*s)[w]->Name());
        } else {
          g->settings.emplace_back(sname, s->PropValue(u"text"));
        }
      }
    } else if (name == u"types") {
      g->types = child;
    }
  }
  for (int i = 0; i < root->Count(); ++i) {
    const TqsXMLItem* child = (*root)[i];
    String name = Lower(child->Name());
    if (name == u"parser" || name == u"types") continue;
    g->rules.push_back(CompileItem(child, true, errors));
    // Pointers to the rules stay valid while the vector grows, because it holds them by
    // unique_ptr. Of two rules with the same name, emplace keeps the first for references.
    by_name.emplace(name, g->rules.back().get());
  }
  for (auto& r : g->rules) LinkReferences(r.get(), by_name);
  auto program = by_name.find(u"program");
  if (program != by_name.end()) {
    g->program = program->second;
    const auto& items = g->program->children;
    // Only a final "." directly under the program rule counts as an end mark. MakeILScript uses
    // this to decide whether text left unread is an error.
    g->ends_with_mark = !items.empty() && items.back()->kind == TqsItemKind::Char && items.back()->text == u".";
  }
  return g;
}

std::shared_ptr<const TqsGrammar> GrammarOf(const String& lang_name) {
  std::shared_ptr<const TqsXMLDocument> doc = qsGetLanguageDocument(lang_name);
  static std::mutex lock;
  static std::map<const TqsXMLDocument*, std::shared_ptr<const TqsGrammar>> cache;
  std::lock_guard<std::mutex> guard(lock);
  // The cached grammar keeps its document alive, so the address used as key cannot be taken by
  // another document. The lock is held while compiling, so a second thread waits for the result;
  // if compiling throws, the slot stays empty and the next call tries again.
  auto& slot = cache[doc.get()];
  if (!slot || slot->document != doc) slot = CompileGrammar(doc);
  return slot;
}

String Escaped(const String& s) { return qsXMLEscape(s); }

}  // namespace

TqsILParser::TqsILParser(TqsScript* program)
    : il_script_(std::make_unique<TqsXMLDocument>()), program_(program) {}

TqsILParser::~TqsILParser() = default;

// Null before a language is selected. The result belongs to the grammar's document and is valid
// while grammar_ holds it.
const TqsXMLItem* TqsILParser::GrammarTypes() const { return grammar_ ? grammar_->types : nullptr; }

// Clears the scanner first, so that a setting the new language does not name falls back to its
// default instead of staying from the previous language. Flags are changed only by the value that
// differs from that default, such as "0" for skipeol.
void TqsILParser::SelectLanguage(const String& lang_name) {
  parser_.Clear();
  lang_name_ = lang_name;
  grammar_ = GrammarOf(lang_name);
  for (const String& k : grammar_->keywords) parser_.AddKeyword(k);
  for (const auto& [name, text] : grammar_->settings) {
    if (name == u"commentline1") {
      parser_.SetCommentLine1(text);
    } else if (name == u"commentline2") {
      parser_.SetCommentLine2(text);
    } else if (name == u"commentblock1") {
      parser_.SetCommentBlock1(text);
    } else if (name == u"commentblock2") {
      parser_.SetCommentBlock2(text);
    } else if (name == u"stringquotes") {
      parser_.SetStringQuotes(text);
    } else if (name == u"hexsequence") {
      parser_.SetHexSequence(text);
    } else if (name == u"specstrchar") {
      if (text == u"1") parser_.SetSpecStrChar(true);
    } else if (name == u"casesensitive") {
      if (text == u"1") parser_.SetCaseSensitive(true);
    } else if (name == u"skipeol") {
      if (text == u"0") parser_.SetSkipEOL(false);
    } else if (name == u"skipchar") {
      parser_.SetSkiPChar(text);
    } else if (name == u"identchars") {
      parser_.ConstructCharset(text);
    } else if (name == u"declarevars") {
      if (text == u"0") need_declare_vars_ = false;
    }
  }
  // Must follow the settings, because an identchars setting rebuilds the whole character set and
  // would drop these codes.
  if (program_->ExtendedCharset()) {
    for (int c = 128; c < 256; ++c) parser_.IdentifierCharset().set(static_cast<size_t>(c));
  }
}

// Gives the line and column of the first non-blank at or after the position, then puts the scanner
// back. With two blanks at position 5 of the first line, the result is 1:7.
String TqsILParser::PositionAfterBlanks(int position) {
  const int here = parser_.Position();
  parser_.SetPosition(position);
  parser_.SkipSpaces();
  String r = parser_.GetXYPosition();
  parser_.SetPosition(here);
  return r;
}

// An empty token means that nothing was read and never matches; an empty item text accepts
// whatever token was read. Item texts are lower-cased, so a case-sensitive language matches just
// the lower-case spelling.
bool TqsILParser::TokenFound(const String& token, const String& text) const {
  if (token.empty()) return false;
  if (text.empty()) return true;
  return parser_.CaseSensitive() ? token == text : SameTextFast(token, text);
}

// Keeps the first error, which comes from the innermost failing item as the recursion unwinds.
// Backtracking does not remove it: even if another alternative matches later, MakeILScript fails
// while error_text_ is set. An err attribute therefore marks a point of no return in the grammar,
// unless MatchLoop clears the error.
void TqsILParser::RecordError(const TqsGrammarItem* item, int start_pos) {
  if (!error_text_.empty() || item->err_text.empty()) return;
  error_text_ = item->err_text;
  parser_.SetPosition(start_pos);
  parser_.SkipSpaces();
  error_at_ = parser_.GetXYPosition();
  term_ = item->term1;
}

// Repeats the children, with the item's text as separator. For "a, b c" and the separator ",",
// pass 1 reads a and the comma, pass 2 reads b, finds no comma, goes back to just behind b and
// ends the loop successfully.
bool TqsILParser::MatchLoop(const TqsGrammarItem* item, int start_pos) {
  int pass = 0;
  int pass_end = start_pos;
  bool last_ok = false;
  for (;;) {
    ++pass;
    const int pass_start = parser_.Position();
    bool ok = true;
    for (const auto& c : item->children) {
      if (!Match(c.get())) {
        ok = false;
        break;
      }
    }
    pass_end = parser_.Position();
    bool stop = false;
    if (ok && !item->text.empty()) {
      parser_.SkipSpaces();
      // GetChar reads one punctuation character, so a separator has to be exactly that.
      if (!TokenFound(parser_.GetChar(), item->text)) {
        parser_.SetPosition(pass_end);
        stop = true;
      }
    }
    // A pass that read nothing would repeat forever, so it ends the loop.
    if (parser_.Position() == pass_start) stop = true;
    if (!ok) stop = true;
    last_ok = ok;
    if (stop) break;
  }
  // A second pass is reached only after the first one matched, so the loop has succeeded however
  // the last pass ended.
  if (pass > 1) {
    if (item->skip1 || term_) error_text_.clear();
    parser_.SetPosition(pass_end);
    return true;
  }
  if (last_ok) return true;
  if (item->kind == TqsItemKind::OptionalLoop) {
    parser_.SetPosition(start_pos);
    return true;
  }
  return false;
}

// Interprets one item at the current position and appends its IL lines. On success the scanner
// stands behind what was read. A failing terminal, sequence, rule or reference puts it back to
// start_pos, which is what lets callers try something else.
bool TqsILParser::Match(const TqsGrammarItem* item) {
  char here;
  const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
  // The distance between a local's address here and the one taken in MakeILScript measures the
  // stack in use, on a stack that grows downwards. The failure returns through the normal path,
  // with the error text making the translation fail.
  if (at < stack_base_ && stack_base_ - at > kMaxStackUse) {
    if (error_text_.empty()) {
      error_text_ = u"Program too complex";
      error_at_ = parser_.GetXYPosition();
    }
    return false;
  }
  const int start_pos = parser_.Position();
  // Where this item's output begins. It is not const because IncludeUnit moves it forward past
  // each block it inserts.
  size_t start_line = lines_.size();
  bool found = false;
  String token;
  switch (item->kind) {
    // These read nothing themselves; their children, matched below, decide the outcome.
    case TqsItemKind::Rule:
    case TqsItemKind::Sequence:
      found = true;
      break;
    case TqsItemKind::Char:
      // GetChar does not skip blanks itself, unlike the word, number and string readers.
      if (!item->skip0) parser_.SkipSpaces();
      token = parser_.GetChar();
      found = TokenFound(token, item->text);
      break;
    case TqsItemKind::Keyword:
      token = parser_.GetWord();
      found = TokenFound(token, item->text);
      break;
    case TqsItemKind::Ident:
      // GetIdent gives an empty token for a keyword, so an Ident item without a text still refuses
      // reserved words, while Keyword reads with GetWord and sees them.
      token = parser_.GetIdent();
      found = TokenFound(token, item->text);
      break;
    case TqsItemKind::Number:
      token = parser_.GetNumber();
      found = TokenFound(token, item->text);
      break;
    case TqsItemKind::String:
      token = parser_.GetString();
      found = TokenFound(token, item->text);
      break;
    // Turns the text of an embedded expression into a call of Get with that text as a string
    // argument. The added quotes give it the same form as a literal from GetString.
    case TqsItemKind::FrString: {
      token = parser_.GetFRString();
      String p = parser_.GetXYPosition();
      lines_.push_back(u"<dsgn pos=\"" + p + u"\">");
      lines_.push_back(u"<node text=\"Get\" pos=\"" + p + u"\"/>");
      lines_.push_back(u"<expr pos=\"" + p + u"\" pos1=\"" + p + u"\">");
      lines_.push_back(u"<string text=\"" + Escaped(u"'" + token + u"'") + u"\" pos=\"" + p + u"\"/>");
      lines_.push_back(u"</expr>");
      lines_.push_back(u"</dsgn>");
      found = TokenFound(token, item->text);
      break;
    }
    case TqsItemKind::Eol:
      // Can match only when the language has skipeol set to 0, since otherwise SkipSpaces passes
      // line ends as blanks.
      found = parser_.GetEOL();
      break;
    // Alternatives are tried in order and the first match is final, so a longer form must stand
    // before a shorter one that begins the same way. The switch returns directly, which means that
    // its own node and add attributes emit nothing.
    case TqsItemKind::Switch:
    case TqsItemKind::OptionalSwitch:
      for (const auto& c : item->children) {
        if (Match(c.get())) return true;
        // A failed alternative leaves nothing behind (array[3]: the range
        // alternative must not leave its first bound for the next one).
        lines_.resize(std::min(lines_.size(), start_line));
      }
      if (item->kind == TqsItemKind::OptionalSwitch) return true;
      RecordError(item, start_pos);
      return false;
    case TqsItemKind::Loop:
    case TqsItemKind::OptionalLoop:
      return MatchLoop(item, start_pos);
    // Succeeds either way; if a child fails, the whole group counts as unread.
    case TqsItemKind::Optional:
      for (const auto& c : item->children) {
        if (!Match(c.get())) {
          parser_.SetPosition(start_pos);
          break;
        }
      }
      return true;
    case TqsItemKind::Reference:
      if (item->rule == nullptr) throw platform::Exception(qsMessage(SInvalidLanguage));
      found = Match(item->rule);
      break;
  }
  bool matched = found;
  if (!found) {
    RecordError(item, start_pos);
  } else {
    // Any item but a rule closes its node before its add line and its children, so the node
    // encloses just what the item itself produced, such as the lines of a referenced rule. A rule
    // closes at the end and so encloses everything below it.
    if (item->kind != TqsItemKind::Rule) CloseOutput(item, start_line, start_pos, true);
    if (!item->add.empty()) {
      // A reference or sequence has read no token of its own, so its text is empty unless addtext
      // supplies one.
      lines_.push_back(u"<" + item->add + u" text=\"" + Escaped(item->has_addtext ? item->addtext : token) +
                       u"\" pos=\"" + parser_.GetXYPosition() + u"\"/>");
    }
    for (const auto& c : item->children) {
      if (!Match(c.get())) {
        matched = false;
        break;
      }
    }
  }
  if (!matched) parser_.SetPosition(start_pos);
  if (item->kind == TqsItemKind::Rule) CloseOutput(item, start_line, start_pos, matched);
  return matched;
}

// Wraps the lines from start_line on in the item's node, or drops them on failure. A uses node is
// handled apart: its lines are taken as unit names and replaced by the translated units.
void TqsILParser::CloseOutput(const TqsGrammarItem* item, size_t& start_line, int start_pos, bool success) {
  if (item->node.empty()) return;
  if (item->node == u"uses") {
    // Names are taken from the back while blocks go in at start_line, which then moves past them,
    // so the loop ends when the name lines are used up. For units A and B, the block of B comes
    // before that of A.
    while (lines_.size() > start_line) {
      const String& line = lines_.back();
      String name;
      size_t p = line.find(u"text=\"");
      if (p != String::npos) {
        p += 6;
        size_t q = line.find(u"\" ", p);
        if (q == String::npos) q = line.find(u'"', p);
        // The attribute holds the escaped text; the unit's name is the plain one.
        String raw = qsXMLUnescape(line.substr(p, q == String::npos ? String::npos : q - p));
        // Strips the quotes around the literal: 'Unit1' becomes Unit1. An empty literal gives an
        // empty name and is passed over.
        if (raw.size() >= 2) name = raw.substr(1, raw.size() - 2);
      }
      // Popped only after the name is copied out, since line refers to this element, and before
      // IncludeUnit changes the vector.
      lines_.pop_back();
      if (!name.empty()) IncludeUnit(name, start_line);
    }
    return;
  }
  if (!success) {
    lines_.resize(std::min(lines_.size(), start_line));
    return;
  }
  // pos is the first non-blank of the item; for expr, pos1 is where reading stopped, so the two
  // bound the expression in the source.
  String tag = u"<" + item->node + u" pos=\"" + PositionAfterBlanks(start_pos) + u"\"";
  if (item->node == u"expr") tag += u" pos1=\"" + parser_.GetXYPosition() + u"\"";
  tag += u">";
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(start_line), tag);
  lines_.push_back(u"</" + item->node + u">");
}

// Translates a unit with a nested translator and inserts its IL at start_line. A unit already
// listed, compared without regard to case, adds nothing.
void TqsILParser::IncludeUnit(const String& name, size_t& start_line) {
  for (const String& u : uses_list_) {
    if (platform::AnsiSameText(u, name)) return;
  }
  // Listed before it is translated, so that units using each other do not recurse without end.
  uses_list_.push_back(name);
  String text;
  // A host's handler replaces the search of the include path altogether. If it leaves the text
  // empty, an empty uses element is still emitted.
  if (program_->OnGetUnit()) {
    program_->OnGetUnit()(program_, name, text);
  } else {
    platform::TStringList& path = program_->IncludePath();
    String file = name;
    // The first existing file wins. If there is none, the candidate from the last directory is the
    // one loaded, or the bare name when the path is empty.
    for (int i = 0; i < path.Count(); ++i) {
      String dir = path.Strings(i);
      if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'/';
      file = dir + name;
      if (platform::FileExists(file)) break;
    }
    platform::TStringList lines;
    lines.LoadFromFile(file);
    text = lines.Text();
  }
  String nested_text;
  if (!text.empty()) {
    TqsILParser nested(program_);
    // Carries the outermost stack base over, so that the limit covers the nesting of all units
    // together and does not start afresh for each.
    nested.stack_base_ = stack_base_;
    nested.unit_name_ = name;
    // A unit starts in the language of its user, but a #language line of its own can still change
    // it.
    nested.SelectLanguage(lang_name_);
    nested.uses_list_ = uses_list_;
    if (nested.MakeILScript(text)) {
      // Takes over the units the nested one included, so that they are not included again here.
      uses_list_ = nested.uses_list_;
      TqsXMLWriter writer;
      writer.WriteRootItem(nested.il_script_->Root());
      nested_text = platform::Utf8ToString(writer.Output());
    } else {
      // Copied here because the outer MakeILScript writes its own error fields to the program at
      // the end and would otherwise erase the unit's error. The unit name is set only while empty,
      // so the innermost failing unit is the one reported.
      error_text_ = program_->ErrorMsg();
      error_at_ = program_->ErrorPos();
      if (program_->ErrorUnit().empty()) program_->SetErrorUnit(name);
    }
  }
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(start_line);
  lines_.insert(at, {u"<uses unit=\"" + qsXMLEscape(name) + u"\">", nested_text, u"</uses>"});
  // Three vector elements were inserted; the nested text counts as one, however many lines it
  // holds.
  start_line += 3;
}

// Translates a source text into il_script_ and reports the outcome to the program. A language must
// have been selected before, unless the text names one in its first line. The list of used units
// is kept, since IncludeUnit fills it in before calling this.
bool TqsILParser::MakeILScript(const String& text) {
  lines_.clear();
  error_text_.clear();
  error_at_.clear();
  term_ = false;
  char base;
  const uintptr_t at = reinterpret_cast<uintptr_t>(&base);
  // A nested translator runs deeper, so its inherited base stays; a call from a shallower frame
  // moves the base up.
  if (stack_base_ == 0 || at > stack_base_) stack_base_ = at;
  parser_.SetText(text);
  int start = 1;
  if (!text.empty() && text[0] == u'#') {
    parser_.SetPosition(2);
    if (platform::SameText(parser_.GetWord(), u"language")) {
      const int from = parser_.Position();
      size_t cr = text.find(u'\r', static_cast<size_t>(from - 1));
      // Scanner positions count from 1 and string indexes from 0, hence the -1. In "#language Abc"
      // the word ends before position 10, and the rest of the line, trimmed, is Abc.
      String lang = platform::Trim(text.substr(static_cast<size_t>(from - 1),
                                               cr == String::npos ? String::npos : cr - static_cast<size_t>(from - 1)));
      SelectLanguage(lang);
      parser_.SetText(text);
      // cr is a 0-based index, so adding 3 gives the 1-based position behind CR and LF: 13 becomes
      // 16. The directive stays in the text, which keeps line numbers true to the source.
      start = cr == String::npos ? parser_.Size() + 1 : std::min(static_cast<int>(cr) + 3, parser_.Size() + 1);
    }
  }
  parser_.SetPosition(start);
  bool ok = grammar_->program != nullptr && Match(grammar_->program) && error_text_.empty();
  if (ok && !grammar_->ends_with_mark) {
    // The whole text must be read when the language has no end mark.
    parser_.SkipSpaces();
    if (parser_.Position() <= parser_.Size()) ok = false;
  }
  if (!ok && error_text_.empty()) {
    // A start rule that failed without a message, or left text unread.
    error_text_ = u"Statement expected";
    parser_.SkipSpaces();
    error_at_ = parser_.GetXYPosition();
  }
  if (ok) {
    error_text_.clear();
    error_at_.clear();
    String xml = u"<?xml version=\"1.0\"?>\r\n<program>\r\n";
    for (const String& line : lines_) {
      xml += line;
      xml += u"\r\n";
    }
    xml += u"</program>";
    // The tree is loaded only on success, so a failed translation leaves il_script_ as it was.
    il_script_->LoadFromBytes(platform::StringToUtf8(xml));
    if (grammar_->types != nullptr) il_script_->Root()->Add()->Assign(grammar_->types);
  }
  // Written on success too, with empty texts, which clears an error left by an earlier
  // translation.
  program_->SetErrorPos(error_at_);
  program_->SetErrorMsg(error_text_);
  return ok;
}

}  // namespace script
