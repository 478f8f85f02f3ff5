// Coercions between descriptor types: identity, exact numeric conversions,
// text encodings, file references through alias records, and Apple events
// to and from their flattened launch-parameter form.

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/aliases/AliasesInternal.h"
#include "platform/appleevents/AEInternal.h"
#include "platform/files/FilesInternal.h"
#include "platform/text/MacRoman.h"
#include "platform/text/UnicodeCodecs.h"

namespace ql::platform::ae {
namespace {

// PathOfFile compares descriptor byte counts against these sizes and FileOfPath writes whole
// structs, so both depend on these exact layouts.
static_assert(sizeof(FSSpec) == 70, "an FSSpec in a descriptor is 70 bytes");
static_assert(sizeof(FSRef) == 80, "an FSRef in a descriptor is 80 bytes");

namespace al = ql::platform::aliases;
namespace txt = ql::platform::text;

// ---- Numbers ----------------------------------------------------------------

struct Number {
  // True when i holds the exact value; d is filled for every kind, while i stays 0 for
  // floating-point sources.
  bool integral;
  SInt64 i;
  double d;
};

bool IsNumeric(DescType t) {
  return t == typeSInt16 || t == typeSInt32 || t == typeUInt32 || t == typeIEEE32BitFloatingPoint ||
         t == typeIEEE64BitFloatingPoint || t == typeBoolean || t == typeTrue || t == typeFalse;
}

// Returns nullopt when the byte count differs from the type's size, so a 3-byte typeSInt32 never
// reads as a number.
std::optional<Number> ReadNumber(DescType t, std::span<const UInt8> b) {
  auto as = [&](auto &v) -> bool {
    if (b.size() != sizeof v)
      return false;
    std::memcpy(&v, b.data(), sizeof v);
    return true;
  };
  if (t == typeSInt16) {
    SInt16 v;
    if (as(v))
      return Number{true, v, double(v)};
  } else if (t == typeSInt32) {
    SInt32 v;
    if (as(v))
      return Number{true, v, double(v)};
  } else if (t == typeUInt32) {
    UInt32 v;
    if (as(v))
      return Number{true, SInt64(v), double(v)};
  } else if (t == typeIEEE32BitFloatingPoint) {
    float v;
    if (as(v))
      return Number{false, 0, double(v)};
  } else if (t == typeIEEE64BitFloatingPoint) {
    double v;
    if (as(v))
      return Number{false, 0, v};
  } else if (t == typeBoolean) {
    UInt8 v;
    // Only bytes 0 and 1 are booleans; a byte of 2 fails the coercion.
    if (as(v) && v <= 1)
      return Number{true, v, double(v)};
  } else if (t == typeTrue || t == typeFalse) {
    // typeTrue and typeFalse carry no bytes and read as 1 and 0.
    if (b.empty())
      return Number{true, t == typeTrue ? 1 : 0, t == typeTrue ? 1.0 : 0.0};
  }
  return std::nullopt;
}

// The value as an integer when it is exactly one.
std::optional<SInt64> Integral(const Number &n) {
  if (n.integral)
    return n.i;
  // Non-finite, fractional or very large doubles are refused, so 3.0 gives 3 and 3.5 gives
  // nothing; below 9e15 every integer is exactly representable in a double.
  if (!std::isfinite(n.d) || n.d != std::trunc(n.d) || std::fabs(n.d) > 9.0e15)
    return std::nullopt;
  return SInt64(n.d);
}

OSErr WriteNumber(const Number &n, DescType to, Desc &out) {
  // The value must be integral and within [lo, hi]: 40000 fails for SInt16, -1 fails for UInt32,
  // 2.0 fails for Boolean.
  auto ranged = [&](SInt64 lo, SInt64 hi) -> std::optional<SInt64> {
    auto v = Integral(n);
    if (!v || *v < lo || *v > hi)
      return std::nullopt;
    return v;
  };
  if (to == typeSInt16) {
    if (auto v = ranged(INT16_MIN, INT16_MAX)) {
      SInt16 x = SInt16(*v);
      return MakeData(to, &x, 2, out);
    }
  } else if (to == typeSInt32) {
    if (auto v = ranged(INT32_MIN, INT32_MAX)) {
      SInt32 x = SInt32(*v);
      return MakeData(to, &x, 4, out);
    }
  } else if (to == typeUInt32) {
    if (auto v = ranged(0, UINT32_MAX)) {
      UInt32 x = UInt32(*v);
      return MakeData(to, &x, 4, out);
    }
  } else if (to == typeBoolean) {
    if (auto v = ranged(0, 1)) {
      UInt8 x = UInt8(*v);
      return MakeData(to, &x, 1, out);
    }
  } else if (to == typeIEEE64BitFloatingPoint) {
    double x = n.integral ? double(n.i) : n.d; // 32-bit integers are exact in a double
    return MakeData(to, &x, 8, out);
  } else if (to == typeIEEE32BitFloatingPoint) {
    double src = n.integral ? double(n.i) : n.d;
    float x = float(src);
    // The float form is used only when it converts back to the same double, so 0.5 passes and 0.1
    // fails; NaN is let through because it never compares equal to itself.
    if (std::isnan(src) || double(x) == src) {
      return MakeData(to, &x, 4, out);
    }
  }
  return errAECoercionFail;
}

// ---- Text -------------------------------------------------------------------

bool IsText(DescType t) { return t == typeChar || t == typeUnicodeText || t == typeUTF8Text; }

// Callers pass only text types, so the last case is typeUnicodeText, read as raw native-order
// UTF-16 code units.
std::optional<std::u16string> ReadText(DescType t, std::span<const UInt8> b) {
  std::string_view bytes(reinterpret_cast<const char *>(b.data()), b.size());
  if (t == typeChar)
    return txt::MacRomanToUnicode(bytes);
  if (t == typeUTF8Text)
    return txt::Utf8ToUtf16(bytes);
  // An odd byte count cannot hold whole UTF-16 units.
  if (b.size() % 2)
    return std::nullopt;
  std::u16string u(b.size() / 2, u'\0');
  std::memcpy(u.data(), b.data(), b.size());
  return u;
}

OSErr WriteText(const std::u16string &u, DescType to, Desc &out) {
  if (to == typeUnicodeText)
    return MakeData(to, u.data(), u.size() * 2, out);
  std::optional<std::string> s = to == typeChar ? txt::UnicodeToMacRoman(u) : txt::Utf16ToUtf8(u);
  // A failed encoding conversion becomes errAECoercionFail instead of writing partial text.
  if (!s)
    return errAECoercionFail;
  return MakeData(to, s->data(), s->size(), out);
}

// ---- Files ------------------------------------------------------------------

bool IsFile(DescType t) { return t == typeFSS || t == typeFSRef || t == typeAlias || t == typeFileURL; }

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // -1 marks a non-hex digit, which PathOfURL checks for.
  return -1;
}

// "file:///a%20b" or "file://localhost/a%20b" to "/a b".
std::optional<std::string> PathOfURL(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.substr(0, kScheme.size()) != kScheme)
    return std::nullopt;
  url.remove_prefix(kScheme.size());
  if (url.substr(0, 9) == "localhost")
    url.remove_prefix(9);
  if (url.empty() || url[0] != '/')
    return std::nullopt;
  std::string out;
  for (size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    if (c == '%') {
      // Two characters must follow '%': for "/a%2" (size 4, i=2) 4 >= 4 rejects it, while "/a%20"
      // passes.
      if (i + 2 >= url.size())
        return std::nullopt;
      int hi = HexValue(url[i + 1]), lo = HexValue(url[i + 2]);
      if (hi < 0 || lo < 0)
        return std::nullopt;
      // Two hex digits give one byte, so "%20" is 2*16+0 = 32, a space.
      c = char(hi * 16 + lo);
      i += 2;
    } else if (c == '?' || c == '#') {
      break; // no query or fragment in a file reference
    }
    // An embedded NUL, including a decoded "%00", is refused.
    if (c == '\0')
      return std::nullopt;
    out.push_back(c);
  }
  // The trailing slash is dropped except for the root path "/" itself.
  if (out.size() > 1 && out.back() == '/')
    out.pop_back();
  return out;
}

std::string URLOfPath(const std::string &path, bool folder) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  // Folders end with '/'; out is never empty here because it starts with the scheme.
  if (folder && out.back() != '/')
    out.push_back('/');
  return out;
}

// The absolute path of the existing item a file descriptor names.
OSErr PathOfFile(DescType t, std::span<const UInt8> b, std::string &path) {
  if (t == typeFSS) {
    if (b.size() != sizeof(FSSpec))
      return errAECoercionFail;
    FSSpec spec;
    std::memcpy(&spec, b.data(), sizeof spec);
    return al::PathOfSpec(spec, path);
  }
  if (t == typeFSRef) {
    if (b.size() != sizeof(FSRef))
      return errAECoercionFail;
    FSRef ref;
    std::memcpy(&ref, b.data(), sizeof ref);
    return ql::platform::files::PathOfRef(ref, path);
  }
  if (t == typeAlias) {
    al::Record r;
    if (!al::Parse(b, r))
      return errAECoercionFail;
    bool changed;
    // The changed flag from resolution is not used.
    return al::Resolve(r, nullptr, path, changed);
  }
  // Only file types reach this function, so what remains is typeFileURL.
  auto p = PathOfURL(std::string_view(reinterpret_cast<const char *>(b.data()), b.size()));
  if (!p)
    return errAECoercionFail;
  // The item must exist, as for the other kinds.
  FSRef ref;
  if (OSErr e = al::RefOfPath(*p, ref))
    return e;
  // Converting through an FSRef means the path comes back in the form PathOfRef produces.
  return ql::platform::files::PathOfRef(ref, path);
}

OSErr FileOfPath(const std::string &path, DescType to, Desc &out) {
  if (to == typeFSS) {
    FSSpec spec;
    if (OSErr e = al::SpecOfPath(path, spec))
      return e;
    return MakeData(to, &spec, sizeof spec, out);
  }
  FSRef ref;
  Boolean folder = false;
  // FSPathMakeRef also reports whether the item is a folder, which the URL form uses for its
  // trailing slash; its OSStatus is narrowed to OSErr.
  if (OSStatus e = FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, &folder))
    return OSErr(e);
  if (to == typeFSRef)
    return MakeData(to, &ref, sizeof ref, out);
  if (to == typeFileURL) {
    std::string url = URLOfPath(path, folder);
    return MakeData(to, url.data(), url.size(), out);
  }
  // The remaining target is typeAlias, built from a fresh record and serialized into the
  // descriptor bytes.
  al::Record r;
  if (OSErr e = al::RecordForPath(path, std::string(), false, false, r))
    return e;
  std::string bytes;
  if (OSErr e = al::Serialize(r, bytes))
    return e;
  return MakeData(to, bytes.data(), bytes.size(), out);
}

} // namespace

OSErr CoerceBytes(DescType type, std::span<const UInt8> b, DescType toType, Desc &out) {
  // Identity and wildcard copy the bytes and keep the original type, so a wildcard request never
  // relabels.
  if (toType == typeWildCard || toType == type)
    return MakeData(type, b.data(), b.size(), out);
  // Conversions run only within one family; a number to text request falls through to
  // errAECoercionFail.
  if (IsNumeric(type) && IsNumeric(toType)) {
    auto n = ReadNumber(type, b);
    return n ? WriteNumber(*n, toType, out) : errAECoercionFail;
  }
  if (IsText(type) && IsText(toType)) {
    auto u = ReadText(type, b);
    return u ? WriteText(*u, toType, out) : errAECoercionFail;
  }
  if (IsFile(type) && IsFile(toType)) {
    std::string path;
    if (OSErr e = PathOfFile(type, b, path))
      return e;
    return FileOfPath(path, toType, out);
  }
  if (type == typeAppParameters && toType == typeAppleEvent) {
    Desc d;
    if (OSErr e = Unflatten(b.data(), b.size(), d))
      return e;
    // Flattened bytes that decode to anything but an event count as corrupt data, not a failed
    // coercion.
    if (!d.data || d.data->kind != Kind::Event)
      return errAECorruptData;
    out = std::move(d);
    return noErr;
  }
  return errAECoercionFail;
}

OSErr Coerce(DescType type, const Storage *s, DescType toType, Desc &out) {
  // Identity goes through CopyDesc before the null check, so only real conversions require
  // storage.
  if (toType == typeWildCard || toType == type)
    return CopyDesc(type, s, out);
  if (s == nullptr)
    return errAECoercionFail;
  switch (s->kind) {
  case Kind::Data:
    return CoerceBytes(type, s->Bytes(), toType, out);
  case Kind::Event:
    // An event coerces only to typeAppParameters, its flattened form.
    if (toType == typeAppParameters) {
      std::string flat;
      Flatten(type, s, flat);
      return MakeData(toType, flat.data(), flat.size(), out);
    }
    return errAECoercionFail;
  case Kind::Record:
    // A record takes any other record type (an object specifier is a
    // record of type 'obj '): only the type changes.
    if (toType == typeAEList || toType == typeAppleEvent || toType == typeNull)
      return errAECoercionFail;
    return CopyDesc(toType, s, out);
  default:
    // Any other storage kind cannot be coerced except by the identity case above.
    return errAECoercionFail;
  }
}

} // namespace ql::platform::ae
