#pragma once
// What a fetched body is. The server's Content-Type decides (and, when it
// sends none, a look at the first bytes); the URL's file type only decides
// how an item is queued and counted. Only a Page is ever rewritten: every
// other body is kept byte for byte as it arrived.
#include <string_view>

enum class BodyKind : char {
  Unknown = 0,        // not recorded (an earlier transfer, a file:// copy)
  Page = 'H',         // HTML in an ASCII-compatible encoding: parsed, links converted
  StyleSheet = 'C',   // text/css
  Other = 'B',        // anything else, and text in UTF-16 or UTF-32
};

// How many first bytes of a body ClassifyBody looks at.
inline constexpr std::size_t kBodyHeadBytes = 512;

// contentType: the final response's Content-Type (empty when it sent none);
// head: the body's first bytes (up to kBodyHeadBytes, more are ignored).
BodyKind ClassifyBody(std::string_view contentType, std::string_view head);

// The kind as stored in a downloads list's data line (field 3), and back;
// an empty or unknown field reads as Unknown.
std::string_view BodyKindField(BodyKind kind);
BodyKind BodyKindOfField(std::string_view field);
