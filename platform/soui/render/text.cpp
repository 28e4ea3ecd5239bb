// Text with Windows' DrawText rules over one PangoCairo font map and our own fontconfig file.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "qx/draw.h"
#include "qx/utf8.h"

namespace qx::draw {
namespace {

struct MemFont : handles::Object {
  int fd = -1;
  std::string path;
  ~MemFont() override {
    if (fd >= 0) ::close(fd);
  }
  bool ClosableByCloseHandle() const override { return false; }
};

struct FontState {
  std::recursive_mutex mutex;
  std::string confPath;
  FcConfig* config = nullptr;
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  cairo_font_options_t* options = nullptr;
  std::vector<std::shared_ptr<MemFont>> memFonts;
  struct FaceMetrics {
    int ascent, descent;  // Pango units
    bool fakeBold;        // bold made by emboldening a regular face
  };
  std::map<std::tuple<std::string, int, int, int>, FaceMetrics> metrics;
};

FontState& State() {
  static FontState* s = new FontState;
  return *s;
}

std::string DefaultConfPath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / "fonts" / "fonts.conf";
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return QX_FONTS_CONF_SOURCE;
}

FcConfig* BuildConfig(FontState& s) {
  FcConfig* cfg = FcConfigCreate();
  FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(s.confPath.c_str()), FcTrue);
  for (auto& f : s.memFonts) FcConfigAppFontAddFile(cfg, reinterpret_cast<const FcChar8*>(f->path.c_str()));
  FcConfigBuildFonts(cfg);
  return cfg;
}

// Everything below runs under State().mutex.
FontState& Ready() {
  FontState& s = State();
  if (s.map) return s;
  if (s.confPath.empty()) s.confPath = DefaultConfPath();
  // Pango starts fontconfig's default set-up on its own; point it at our file too, so the
  // user's configuration is never read.
  setenv("FONTCONFIG_FILE", s.confPath.c_str(), 1);
  s.config = BuildConfig(s);
  s.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(s.map), s.config);
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(s.map), 96.0);
  s.options = cairo_font_options_create();
  cairo_font_options_set_antialias(s.options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(s.options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(s.options, CAIRO_HINT_METRICS_OFF);
  s.context = pango_font_map_create_context(s.map);
  pango_cairo_context_set_font_options(s.context, s.options);
  return s;
}

void Refresh(FontState& s) {
  FcConfig* cfg = BuildConfig(s);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(s.map), cfg);
  FcConfigDestroy(s.config);
  s.config = cfg;
  pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(s.map));
  g_object_unref(s.context);
  s.context = pango_font_map_create_context(s.map);
  pango_cairo_context_set_font_options(s.context, s.options);
  s.metrics.clear();
}

std::string FaceOf(const LOGFONTW& lf) {
  std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
  return face.empty() ? std::string("微软雅黑") : qx::utf8::Encode(face);
}

PangoFontDescription* DescFor(const std::string& face, int px, bool bold, bool italic) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, face.c_str());
  pango_font_description_set_absolute_size(d, double(px) * PANGO_SCALE);
  pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

FontState::FaceMetrics Metrics(FontState& s, const std::string& face, int px, bool bold, bool italic) {
  auto key = std::make_tuple(face, px, int(bold), int(italic));
  auto it = s.metrics.find(key);
  if (it != s.metrics.end()) return it->second;
  PangoFontDescription* d = DescFor(face, px, bold, italic);
  PangoFontMetrics* m = pango_context_get_metrics(s.context, d, pango_language_from_string("zh-cn"));
  FontState::FaceMetrics r{pango_font_metrics_get_ascent(m), pango_font_metrics_get_descent(m), false};
  pango_font_metrics_unref(m);
  if (bold) {
    PangoFont* font = pango_font_map_load_font(s.map, s.context, d);
    if (font && PANGO_IS_FC_FONT(font)) {
      FcBool embolden = FcFalse;
      FcPatternGetBool(pango_fc_font_get_pattern(PANGO_FC_FONT(font)), FC_EMBOLDEN, 0, &embolden);
      r.fakeBold = embolden == FcTrue;
    }
    if (font) g_object_unref(font);
  }
  pango_font_description_free(d);
  s.metrics[key] = r;
  return r;
}

bool Bold(const LOGFONTW& lf) { return lf.lfWeight >= 600; }

int EmPx(FontState& s, const LOGFONTW& lf) {
  if (lf.lfHeight < 0) return -lf.lfHeight;
  if (lf.lfHeight == 0) return 12;
  // A positive height is the cell (ascent + descent); find the em size giving that cell.
  auto m = Metrics(s, FaceOf(lf), 100, Bold(lf), lf.lfItalic != 0);
  if (m.ascent + m.descent <= 0) return lf.lfHeight;
  return std::max(1, int(std::lround(double(lf.lfHeight) * 100.0 * PANGO_SCALE / (m.ascent + m.descent))));
}

struct Font {
  std::string face;
  int px;
  bool bold, italic, underline, strike;
  int ascent, descent;  // Pango units
  bool fakeBold;
  int lineHeight;  // pixels
};

Font Resolve(FontState& s, const LOGFONTW& lf) {
  Font f{FaceOf(lf), EmPx(s, lf), Bold(lf), lf.lfItalic != 0, lf.lfUnderline != 0, lf.lfStrikeOut != 0, 0, 0, false, 0};
  auto m = Metrics(s, f.face, f.px, f.bold, f.italic);
  f.ascent = m.ascent;
  f.descent = m.descent;
  f.fakeBold = m.fakeBold;
  f.lineHeight = (m.ascent + m.descent + PANGO_SCALE - 1) / PANGO_SCALE;
  return f;
}

PangoLayout* NewLayout(FontState& s, const Font& f, const std::string& text) {
  PangoLayout* layout = pango_layout_new(s.context);
  PangoFontDescription* d = DescFor(f.face, f.px, f.bold, f.italic);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  if (f.underline || f.strike || f.fakeBold) {
    PangoAttrList* attrs = pango_attr_list_new();
    // As GDI's made-up bold, each character takes one pixel more.
    if (f.fakeBold) pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(PANGO_SCALE));
    if (f.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, text.data(), int(text.size()));
  return layout;
}

int WidthPx(PangoLayoutLine* line) {
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  return (logical.width + PANGO_SCALE - 1) / PANGO_SCALE;
}

struct Line {
  PangoLayout* layout;  // owned by the Lines holder
  PangoLayoutLine* line;
  std::string rest;  // this line's text and everything after it in its paragraph
  int width;
  bool more;  // text follows in the same paragraph
};

struct Lines {
  std::vector<PangoLayout*> layouts;
  std::vector<Line> lines;
  ~Lines() {
    for (PangoLayout* l : layouts) g_object_unref(l);
  }
};

void Split(FontState& s, const Font& f, std::wstring_view text, UINT format, int wrapWidth, Lines* out) {
  std::vector<std::wstring> paragraphs;
  if (format & DT_SINGLELINE) {
    std::wstring one;
    for (wchar_t c : text)
      if (c != L'\r' && c != L'\n') one += c;
    paragraphs.push_back(one);
  } else {
    std::wstring cur;
    for (size_t i = 0; i < text.size(); ++i) {
      wchar_t c = text[i];
      if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
      if (c == L'\n') {
        paragraphs.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    paragraphs.push_back(cur);
  }
  bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && wrapWidth > 0;
  for (const std::wstring& p : paragraphs) {
    std::string utf8 = qx::utf8::Encode(p);
    PangoLayout* layout = NewLayout(s, f, utf8);
    out->layouts.push_back(layout);
    if (wrap) {
      pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    GSList* list = pango_layout_get_lines_readonly(layout);
    for (GSList* l = list; l; l = l->next) {
      auto* line = static_cast<PangoLayoutLine*>(l->data);
      int start = line->start_index;
      out->lines.push_back(Line{layout, line, utf8.substr(size_t(start)), WidthPx(line), l->next != nullptr});
    }
  }
}

}  // namespace

void UseFontConfig(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  State().confPath = path;
}

LOGFONTW DefaultFont() {
  LOGFONTW lf{};
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  const wchar_t* face = L"微软雅黑";
  std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

std::string ResolvedFamily(const LOGFONTW& lf) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  FontState& s = Ready();
  Font f = Resolve(s, lf);
  PangoFontDescription* d = DescFor(f.face, f.px, f.bold, f.italic);
  PangoFont* font = pango_font_map_load_font(s.map, s.context, d);
  pango_font_description_free(d);
  if (!font) return "";
  PangoFontDescription* got = pango_font_describe(font);
  std::string family = pango_font_description_get_family(got) ? pango_font_description_get_family(got) : "";
  pango_font_description_free(got);
  g_object_unref(font);
  return family;
}

int EmSizePx(const LOGFONTW& lf) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  return EmPx(Ready(), lf);
}

int LineHeight(const LOGFONTW& lf) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  return Resolve(Ready(), lf).lineHeight;
}

SIZE MeasureLine(const LOGFONTW& lf, std::wstring_view text) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  FontState& s = Ready();
  Font f = Resolve(s, lf);
  Lines lines;
  Split(s, f, text, DT_SINGLELINE, 0, &lines);
  return SIZE{lines.lines.empty() ? 0 : lines.lines[0].width, f.lineHeight};
}

bool HasAllGlyphs(const LOGFONTW& lf, std::wstring_view text) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  FontState& s = Ready();
  Font f = Resolve(s, lf);
  PangoLayout* layout = NewLayout(s, f, qx::utf8::Encode(text));
  int unknown = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  return unknown == 0;
}

int DrawTextOn(cairo_t* cr, const LOGFONTW& lf, COLORREF color, int lineSpacing, std::wstring_view text, RECT* rc,
               UINT format) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  FontState& s = Ready();
  Font f = Resolve(s, lf);
  int rcW = rc->right - rc->left;
  Lines lines;
  Split(s, f, text, format, rcW, &lines);
  int n = int(lines.lines.size());
  int step = f.lineHeight + lineSpacing;
  int total = n > 0 ? n * f.lineHeight + (n - 1) * lineSpacing : 0;
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line& l : lines.lines) widest = std::max(widest, l.width);
    rc->right = rc->left + widest;
    rc->bottom = rc->top + total;
    return total;
  }
  if (!cr) return total;
  int top = rc->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      top = rc->top + (rc->bottom - rc->top - f.lineHeight) / 2;
    else if (format & DT_BOTTOM)
      top = rc->bottom - f.lineHeight;
  }
  if (!SetToolkitColor(cr, color)) return total;
  cairo_save(cr);
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr, rc->left, rc->top, rcW, rc->bottom - rc->top);
    cairo_clip(cr);
  }
  pango_cairo_update_context(cr, s.context);
  pango_cairo_context_set_font_options(s.context, s.options);
  // The last line that fits wholly (at least the first) carries the ellipsis.
  int lastVisible = 0;
  for (int i = 0; i < n; ++i)
    if (top + i * step + f.lineHeight <= rc->bottom) lastVisible = i;
  bool ellipsis = (format & DT_END_ELLIPSIS) != 0;
  for (int i = 0; i < n; ++i) {
    const Line& l = lines.lines[size_t(i)];
    int y = top + i * step;
    if (!(format & DT_NOCLIP) && y >= rc->bottom) break;
    PangoLayoutLine* draw = l.line;
    int width = l.width;
    PangoLayout* owned = nullptr;
    bool cut = ellipsis && (l.width > rcW || (i == lastVisible && (l.more || i + 1 < n)));
    if (cut && i <= lastVisible) {
      std::string rest = l.rest;
      if (i == lastVisible) {
        // Later paragraphs join the last visible line so Pango's ellipsis ends it.
        for (int j = i + 1; j < n; ++j)
          if (!lines.lines[size_t(j - 1)].more) rest += " " + lines.lines[size_t(j)].rest;
      }
      owned = NewLayout(s, f, rest);
      pango_layout_set_width(owned, std::max(rcW, 0) * PANGO_SCALE);
      pango_layout_set_ellipsize(owned, PANGO_ELLIPSIZE_END);
      pango_layout_set_single_paragraph_mode(owned, TRUE);
      draw = pango_layout_get_line_readonly(owned, 0);
      width = WidthPx(draw);
    }
    int x = rc->left;
    if (format & DT_CENTER)
      x = rc->left + (rcW - width) / 2;
    else if (format & DT_RIGHT)
      x = rc->right - width;
    cairo_move_to(cr, x, y + double(f.ascent) / PANGO_SCALE);
    pango_cairo_show_layout_line(cr, draw);
    if (owned) g_object_unref(owned);
    if (ellipsis && i == lastVisible) break;  // the ellipsis ends the text
  }
  cairo_restore(cr);
  return total;
}

HANDLE AddMemoryFont(const void* bytes, size_t len, DWORD* count) {
  if (!bytes || len == 0) return nullptr;
  auto font = std::make_shared<MemFont>();
  font->fd = memfd_create("qx-font", MFD_CLOEXEC);
  if (font->fd < 0) return nullptr;
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(font->fd, p + done, len - done);
    if (n <= 0) return nullptr;
    done += size_t(n);
  }
  font->path = "/proc/self/fd/" + std::to_string(font->fd);
  int faces = 0;
  FcPattern* pat = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(font->path.c_str()), 0, nullptr, &faces);
  if (!pat) return nullptr;
  FcPatternDestroy(pat);
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  FontState& s = Ready();
  s.memFonts.push_back(font);
  Refresh(s);
  if (count) *count = DWORD(std::max(faces, 1));
  return handles::Insert(font);
}

bool RemoveMemoryFont(HANDLE h) {
  auto font = handles::Get<MemFont>(h);
  if (!font) return false;
  handles::Remove(h);
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  FontState& s = Ready();
  s.memFonts.erase(std::remove(s.memFonts.begin(), s.memFonts.end(), font), s.memFonts.end());
  Refresh(s);
  return true;
}

}  // namespace qx::draw
