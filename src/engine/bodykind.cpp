#include "engine/bodykind.h"

#include <cstring>

#include "url/textutil.h"

namespace {

bool StartsWithBytes(std::string_view head, std::string_view magic) {
  return head.size() >= magic.size() && head.substr(0, magic.size()) == magic;
}

// Formats a script may serve under any name (and under PHP's default
// text/html): their first bytes say what they are.
bool HasBinarySignature(std::string_view head) {
  using namespace std::string_view_literals;
  static constexpr std::string_view kMagic[] = {
      "\x89PNG\r\n\x1A\n"sv, "GIF87a"sv, "GIF89a"sv, "\xFF\xD8\xFF"sv, "%PDF-"sv, "PK\x03\x04"sv,
      "PK\x05\x06"sv, "\x1F\x8B"sv, "\xFD" "7zXZ\x00"sv, "7z\xBC\xAF\x27\x1C"sv, "Rar!\x1A\x07"sv,
      "RIFF"sv, "OggS"sv, "\xCA\xFE\xBA\xBE"sv, "\x7F" "ELF"sv, "wOFF"sv, "wOF2"sv,
      "\x1A\x45\xDF\xA3"sv, "fLaC"sv, "MThd"sv,
  };
  for (const auto magic : kMagic)
    if (StartsWithBytes(head, magic)) return true;
  // ISO media (mp4, mov, heic): a box size, then "ftyp".
  return head.size() >= 8 && head.substr(4, 4) == "ftyp";
}

// UTF-16 or UTF-32 text, told by its byte order mark or, without one, by
// the zero bytes beside ASCII characters.
bool IsWideText(std::string_view head, std::string_view charset) {
  using namespace std::string_view_literals;
  if (StartsWithBytes(head, "\xFF\xFE"sv) || StartsWithBytes(head, "\xFE\xFF"sv) ||
      StartsWithBytes(head, "\x00\x00\xFE\xFF"sv))
    return true;
  if (StartsText("utf-16", charset) || StartsText("utf-32", charset) || StartsText("ucs-2", charset) ||
      StartsText("ucs-4", charset))
    return true;
  if (head.size() < 4) return false;
  const auto zero = [&](std::size_t i) { return head[i] == '\0'; };
  return (zero(0) != zero(1) && zero(0) == zero(2) && zero(1) == zero(3));
}

// Bytes no text file holds (the control characters but TAB, LF, FF, CR and ESC).
bool HasBinaryBytes(std::string_view head) {
  for (const char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != 0x1B) return true;
  }
  return false;
}

// A body that opens (after white space and a UTF-8 byte order mark) with
// markup.
bool OpensWithMarkup(std::string_view head) {
  if (StartsWithBytes(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
  while (!head.empty() && (head[0] == ' ' || head[0] == '\t' || head[0] == '\r' || head[0] == '\n' || head[0] == '\f'))
    head.remove_prefix(1);
  return head.size() >= 2 && head[0] == '<' &&
         (head[1] == '!' || head[1] == '?' || head[1] == '/' || ((head[1] | 0x20) >= 'a' && (head[1] | 0x20) <= 'z'));
}

}  // namespace

BodyKind ClassifyBody(std::string_view contentType, std::string_view head) {
  if (head.size() > kBodyHeadBytes) head = head.substr(0, kBodyHeadBytes);
  const std::size_t semicolon = contentType.find(';');
  const std::string_view media = TrimView(contentType.substr(0, semicolon));
  std::string_view charset;
  if (semicolon != std::string_view::npos) {
    const std::string params = LowerCase(contentType.substr(semicolon));
    if (const auto at = params.find("charset="); at != std::string::npos) {
      charset = TrimView(contentType.substr(semicolon + at + 8));
      if (!charset.empty() && (charset[0] == '"' || charset[0] == '\'')) charset.remove_prefix(1);
    }
  }
  const bool html = SameText(media, "text/html") || SameText(media, "application/xhtml+xml");
  const bool css = SameText(media, "text/css");
  if (!media.empty() && !html && !css) return BodyKind::Other;
  if (IsWideText(head, charset) || HasBinarySignature(head)) return BodyKind::Other;
  if (css) return BodyKind::StyleSheet;
  // Without a type a page has to look like one: markup first, or at least
  // nothing but text.
  if (media.empty() && !OpensWithMarkup(head) && HasBinaryBytes(head)) return BodyKind::Other;
  return BodyKind::Page;
}

std::string_view BodyKindField(BodyKind kind) {
  switch (kind) {
    case BodyKind::Page: return "H";
    case BodyKind::StyleSheet: return "C";
    case BodyKind::Other: return "B";
    default: return {};
  }
}

BodyKind BodyKindOfField(std::string_view field) {
  if (field.size() != 1) return BodyKind::Unknown;
  switch (field[0]) {
    case 'H': return BodyKind::Page;
    case 'C': return BodyKind::StyleSheet;
    case 'B': return BodyKind::Other;
    default: return BodyKind::Unknown;
  }
}
