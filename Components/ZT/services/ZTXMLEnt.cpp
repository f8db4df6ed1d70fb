/*
 * Converts XML text to and from entity form. Encoding walks the text once. For each character, the
 * encode type (or, for eetXMLCustom, the virtual IsCustomChar) decides whether it is copied,
 * written as a markup reference, or written as a decimal character reference. Decoding stops at
 * each '&', reads up to the next ';', and replaces a numeric reference, one of the five XML names,
 * or (with deoDecodeLiterals) a name from the HTML table; anything it cannot read is copied. Each
 * free function makes a fresh TXmlEntityProc, sets its type and options, and runs one pass.
 */
#include "ZTXMLEnt.h"

#include "ZTSysUtils.h"

namespace zt {

namespace {

// One row of the name table: the entity name without '&' and ';', and the code point it stands
// for.
struct HtmlEntity {
  const char16_t* name;
  int32_t code;
};

// The named character entities of HTML 4.01: Latin-1, symbols and Greek,
// and the special set.
constexpr HtmlEntity kHtmlEntities[] = {
    {u"nbsp", 160}, {u"iexcl", 161}, {u"cent", 162}, {u"pound", 163}, {u"curren", 164},
    {u"yen", 165}, {u"brvbar", 166}, {u"sect", 167}, {u"uml", 168}, {u"copy", 169},
    {u"ordf", 170}, {u"laquo", 171}, {u"not", 172}, {u"shy", 173}, {u"reg", 174},
    {u"macr", 175}, {u"deg", 176}, {u"plusmn", 177}, {u"sup2", 178}, {u"sup3", 179},
    {u"acute", 180}, {u"micro", 181}, {u"para", 182}, {u"middot", 183}, {u"cedil", 184},
    {u"sup1", 185}, {u"ordm", 186}, {u"raquo", 187}, {u"frac14", 188}, {u"frac12", 189},
    {u"frac34", 190}, {u"iquest", 191}, {u"Agrave", 192}, {u"Aacute", 193}, {u"Acirc", 194},
    {u"Atilde", 195}, {u"Auml", 196}, {u"Aring", 197}, {u"AElig", 198}, {u"Ccedil", 199},
    {u"Egrave", 200}, {u"Eacute", 201}, {u"Ecirc", 202}, {u"Euml", 203}, {u"Igrave", 204},
    {u"Iacute", 205}, {u"Icirc", 206}, {u"Iuml", 207}, {u"ETH", 208}, {u"Ntilde", 209},
    {u"Ograve", 210}, {u"Oacute", 211}, {u"Ocirc", 212}, {u"Otilde", 213}, {u"Ouml", 214},
    {u"times", 215}, {u"Oslash", 216}, {u"Ugrave", 217}, {u"Uacute", 218}, {u"Ucirc", 219},
    {u"Uuml", 220}, {u"Yacute", 221}, {u"THORN", 222}, {u"szlig", 223}, {u"agrave", 224},
    {u"aacute", 225}, {u"acirc", 226}, {u"atilde", 227}, {u"auml", 228}, {u"aring", 229},
    {u"aelig", 230}, {u"ccedil", 231}, {u"egrave", 232}, {u"eacute", 233}, {u"ecirc", 234},
    {u"euml", 235}, {u"igrave", 236}, {u"iacute", 237}, {u"icirc", 238}, {u"iuml", 239},
    {u"eth", 240}, {u"ntilde", 241}, {u"ograve", 242}, {u"oacute", 243}, {u"ocirc", 244},
    {u"otilde", 245}, {u"ouml", 246}, {u"divide", 247}, {u"oslash", 248}, {u"ugrave", 249},
    {u"uacute", 250}, {u"ucirc", 251}, {u"uuml", 252}, {u"yacute", 253}, {u"thorn", 254},
    {u"yuml", 255},
    {u"fnof", 402}, {u"Alpha", 913}, {u"Beta", 914}, {u"Gamma", 915}, {u"Delta", 916},
    {u"Epsilon", 917}, {u"Zeta", 918}, {u"Eta", 919}, {u"Theta", 920}, {u"Iota", 921},
    {u"Kappa", 922}, {u"Lambda", 923}, {u"Mu", 924}, {u"Nu", 925}, {u"Xi", 926},
    {u"Omicron", 927}, {u"Pi", 928}, {u"Rho", 929}, {u"Sigma", 931}, {u"Tau", 932},
    {u"Upsilon", 933}, {u"Phi", 934}, {u"Chi", 935}, {u"Psi", 936}, {u"Omega", 937},
    {u"alpha", 945}, {u"beta", 946}, {u"gamma", 947}, {u"delta", 948}, {u"epsilon", 949},
    {u"zeta", 950}, {u"eta", 951}, {u"theta", 952}, {u"iota", 953}, {u"kappa", 954},
    {u"lambda", 955}, {u"mu", 956}, {u"nu", 957}, {u"xi", 958}, {u"omicron", 959},
    {u"pi", 960}, {u"rho", 961}, {u"sigmaf", 962}, {u"sigma", 963}, {u"tau", 964},
    {u"upsilon", 965}, {u"phi", 966}, {u"chi", 967}, {u"psi", 968}, {u"omega", 969},
    {u"thetasym", 977}, {u"upsih", 978}, {u"piv", 982}, {u"bull", 8226}, {u"hellip", 8230},
    {u"prime", 8242}, {u"Prime", 8243}, {u"oline", 8254}, {u"frasl", 8260}, {u"weierp", 8472},
    {u"image", 8465}, {u"real", 8476}, {u"trade", 8482}, {u"alefsym", 8501}, {u"larr", 8592},
    {u"uarr", 8593}, {u"rarr", 8594}, {u"darr", 8595}, {u"harr", 8596}, {u"crarr", 8629},
    {u"lArr", 8656}, {u"uArr", 8657}, {u"rArr", 8658}, {u"dArr", 8659}, {u"hArr", 8660},
    {u"forall", 8704}, {u"part", 8706}, {u"exist", 8707}, {u"empty", 8709}, {u"nabla", 8711},
    {u"isin", 8712}, {u"notin", 8713}, {u"ni", 8715}, {u"prod", 8719}, {u"sum", 8721},
    {u"minus", 8722}, {u"lowast", 8727}, {u"radic", 8730}, {u"prop", 8733}, {u"infin", 8734},
    {u"ang", 8736}, {u"and", 8743}, {u"or", 8744}, {u"cap", 8745}, {u"cup", 8746},
    {u"int", 8747}, {u"there4", 8756}, {u"sim", 8764}, {u"cong", 8773}, {u"asymp", 8776},
    {u"ne", 8800}, {u"equiv", 8801}, {u"le", 8804}, {u"ge", 8805}, {u"sub", 8834},
    {u"sup", 8835}, {u"nsub", 8836}, {u"sube", 8838}, {u"supe", 8839}, {u"oplus", 8853},
    {u"otimes", 8855}, {u"perp", 8869}, {u"sdot", 8901}, {u"lceil", 8968}, {u"rceil", 8969},
    {u"lfloor", 8970}, {u"rfloor", 8971}, {u"lang", 9001}, {u"rang", 9002}, {u"loz", 9674},
    {u"spades", 9824}, {u"clubs", 9827}, {u"hearts", 9829}, {u"diams", 9830},
    {u"quot", 34}, {u"amp", 38}, {u"lt", 60}, {u"gt", 62}, {u"OElig", 338},
    {u"oelig", 339}, {u"Scaron", 352}, {u"scaron", 353}, {u"Yuml", 376}, {u"circ", 710},
    {u"tilde", 732}, {u"ensp", 8194}, {u"emsp", 8195}, {u"thinsp", 8201}, {u"zwnj", 8204},
    {u"zwj", 8205}, {u"lrm", 8206}, {u"rlm", 8207}, {u"ndash", 8211}, {u"mdash", 8212},
    {u"lsquo", 8216}, {u"rsquo", 8217}, {u"sbquo", 8218}, {u"ldquo", 8220}, {u"rdquo", 8221},
    {u"bdquo", 8222}, {u"dagger", 8224}, {u"Dagger", 8225}, {u"permil", 8240}, {u"lsaquo", 8249},
    {u"rsaquo", 8250}, {u"euro", 8364},
};

// Fills the function's own static list from kHtmlEntities; it is only reached through the static
// in HtmlEntityTable, so the fill runs once. The list is case-sensitive, so "Prime" (8243) and
// "prime" (8242) stay apart, and it is kept sorted for lookups by name.
const TNamedIntegerList& BuildHtmlEntityTable() {
  static TNamedIntegerList table;
  table.SetCaseSensitive(true);
  table.SetDuplicates(TDuplicates::dupAccept);
  table.SetSorted(true);
  for (const auto& e : kHtmlEntities) table.AddValue(e.name, e.code);
  return table;
}

// The five characters that have XML markup references; AppendMarkupRef handles exactly these.
bool IsMarkupChar(Char c) { return c == u'"' || c == u'&' || c == u'\'' || c == u'<' || c == u'>'; }

// Writes the reference for a markup character, by name or by decimal number. Any character other
// than the first four falls to the default and is written as the '>' reference, so callers pass
// only characters IsMarkupChar accepts.
void AppendMarkupRef(String& out, Char c, bool names) {
  switch (c) {
    case u'"': out += names ? u"&quot;" : u"&#34;"; break;
    case u'&': out += names ? u"&amp;" : u"&#38;"; break;
    case u'\'': out += names ? u"&apos;" : u"&#39;"; break;
    case u'<': out += names ? u"&lt;" : u"&#60;"; break;
    default: out += names ? u"&gt;" : u"&#62;"; break;
  }
}

bool InRange(Char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }
// The three control characters XML allows in text.
bool IsTabLfCr(Char c) { return c == 9 || c == 10 || c == 13; }

// Characters that the type hands to the numeric writer.
bool NeedsNumeric(TEncodeEntType t, Char c) {
  // eetXMLText and eetXMLTagsAndText pick the C0 controls except TAB, LF and CR; U+007F to U+009F
  // without U+0085; every surrogate code unit (the caller joins a valid pair into one reference);
  // and U+FFFE and U+FFFF.
  switch (t) {
    case eetXMLText:
    case eetXMLTagsAndText:
      return c <= 8 || c == 0x0B || c == 0x0C || InRange(c, 0x0E, 0x1F) || InRange(c, 0x7F, 0x84) ||
             InRange(c, 0x86, 0x9F) || InRange(c, 0xD800, 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
    case eetXMLTextAnsi:
    case eetXMLTagsAndTextAnsi:
    case eetXMLOmniXmlSafe:
      // These types leave only TAB, LF, CR and printable ASCII as they are, so U+00E9 is picked,
      // and so is U+007F.
      return !(IsTabLfCr(c) || InRange(c, 0x20, 0x7E));
    case eetXMLText128:
    case eetXMLTagAndText128:
      // The 128 types pick every non-ASCII character and no control.
      return c >= 0x80;
    case eetXMLText0_31_NOWHSP:
      // Unlike eetXMLText, U+0008 is not picked here.
      return c <= 7 || c == 0x0B || c == 0x0C || InRange(c, 0x0E, 0x1F);
    case eetXMLText0_31_NOWHSP_128:
      // Also picks everything from U+0080, while U+0008 and U+007F are left as they are.
      return !(InRange(c, 0x08, 0x0A) || c == 0x0D || InRange(c, 0x20, 0x7F));
    default:
      // eetNone and eetXMLTags pick nothing; eetXMLCustom never reaches this, since IsCustomChar
      // decides for it.
      return false;
  }
}

// The types that also write the markup characters as references; the text-only types copy '<', '&'
// and the rest.
bool TypeWritesMarkup(TEncodeEntType t) {
  return t == eetXMLTags || t == eetXMLTagsAndText || t == eetXMLTagsAndTextAnsi || t == eetXMLOmniXmlSafe ||
         t == eetXMLTagAndText128;
}

bool IsHighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes a code point as one UTF-16 unit, or as a surrogate pair above U+FFFF. For U+1F600,
// subtracting 0x10000 leaves 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
void AppendCodePoint(String& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<Char>(0xD800 + (cp >> 10));
    out += static_cast<Char>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<Char>(cp);
  }
}

// Value of one hex digit in either case, or -1 for anything else.
int HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The number of a character reference ("#" and what follows, up to ";").
// Numbers that name no Unicode code point do not convert.
bool ReadCharRefNumber(StringView body, uint32_t& cp) {
  // The body starts with '#', so at least one more character is needed: "&#;" fails.
  if (body.size() < 2) return false;
  int64_t v = 0;
  if (body[1] == u'x' || body[1] == u'X') {
    StringView digits = body.substr(2);
    // At most eight hex digits, so v cannot overflow int64 before the range check; "&#x41;" gives
    // 0x41.
    if (digits.empty() || digits.size() > 8) return false;
    for (Char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + d;
    }
  } else if (!TryStrToInt64(body.substr(1), v)) {
    return false;
  }
  // Values above U+10FFFF fail, so AppendCodePoint gets at most a two-unit result.
  if (v < 0 || v > 0x10FFFF) return false;
  cp = static_cast<uint32_t>(v);
  return true;
}

// The five names XML predefines, used when literals are off.
bool LookupXmlName(StringView name, uint32_t& cp) {
  if (name == u"quot") cp = 0x22;
  else if (name == u"apos") cp = 0x27;
  else if (name == u"amp") cp = 0x26;
  else if (name == u"lt") cp = 0x3C;
  else if (name == u"gt") cp = 0x3E;
  else return false;
  return true;
}

}  // namespace

// C++ runs the initialization of this local static once, even with concurrent first calls, so the
// table is built on the first call only.
const TNamedIntegerList& HtmlEntityTable() {
  static const TNamedIntegerList& table = BuildHtmlEntityTable();
  return table;
}

// Without Check, every character from U+0080 up counts, surrogates included; with Check, U+0080 to
// U+009F do not, so U+0085 gives true only without Check.
bool IsPlainXmlChar(Char Ch, bool Check) {
  if (IsTabLfCr(Ch) || InRange(Ch, 0x20, 0x7E)) return true;
  if (Ch < 0x80) return false;
  return !(Check && Ch <= 0x9F);
}

// Defaults used after construction: encode markup plus everything but TAB, LF, CR and printable
// ASCII, and decode without HTML names.
void TXmlEntityProc::Clear() {
  EncodeEntType = eetXMLTagsAndTextAnsi;
  EncodeEntOpts = {};
  DecodeEntType = detXMLAll;
  DecodeEntOpts = {};
}

// The base class marks no character as custom, so with eetXMLCustom or detXMLCustom this class
// changes nothing.
void TXmlEntityProc::IsCustomChar(Char, bool& Result) const { Result = false; }

// Custom here means the C0 controls other than TAB, LF and CR, and U+007F.
void TXmlEntityProcDecodeBadXmlEnt::IsCustomChar(Char Ch, bool& Result) const { Result = !IsPlainXmlChar(Ch, false); }

String TXmlEntityProc::EncodeEntUniRes(const String& data) const {
  const TEncodeEntType t = EncodeEntType;
  // Empty input or eetNone returns the input unchanged.
  if (t == eetNone || data.empty()) return data;
  const bool names = EncodeEntOpts.Contains(eeoXmlTypesUseNames);
  // eetXMLTagsAndTextAnsi always checks, so its picked C1 controls are copied rather than written
  // as references.
  const bool check = EncodeEntOpts.Contains(eeoCheckCharIsChar) || t == eetXMLTagsAndTextAnsi;
  String out;
  // Room for about one character in four to grow; the string still grows further as needed.
  out.reserve(data.size() + data.size() / 4);
  for (size_t i = 0; i < data.size(); ++i) {
    const Char c = data[i];
    bool markup = false, numeric = false;
    // For custom, IsCustomChar picks the characters, and the markup ones among them get markup
    // references.
    if (t == eetXMLCustom) {
      bool custom = false;
      IsCustomChar(c, custom);
      markup = custom && IsMarkupChar(c);
      numeric = custom && !markup;
    } else {
      markup = TypeWritesMarkup(t) && IsMarkupChar(c);
      // Markup wins, so a '<' under eetXMLTagsAndText is written once, as &lt; or &#60;.
      numeric = !markup && NeedsNumeric(t, c);
    }
    if (markup) {
      AppendMarkupRef(out, c, names);
    } else if (numeric && IsPlainXmlChar(c, check)) {
      // A character beyond U+FFFF is one reference to its code point.
      if (IsHighSurrogate(c) && i + 1 < data.size() && IsLowSurrogate(data[i + 1])) {
        // Joins the pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 128512, written &#128512;, and ++i skips the low half.
        uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (data[i + 1] - 0xDC00);
        out += u"&#" + UIntToStr(cp) + u";";
        ++i;
      } else {
        // A BMP character or a lone surrogate half is written as its own number, e.g. U+00E9 as
        // &#233;.
        out += u"&#" + IntToStr(c) + u";";
      }
    } else {
      out += c;
    }
  }
  return out;
}

String TXmlEntityProc::DecodeEntUniRes(const String& data) const {
  // With no '&' there is nothing to decode, so the input is returned whole.
  if (data.find(u'&') == String::npos) return data;
  const bool literals = DecodeEntOpts.Contains(deoDecodeLiterals);
  String out;
  out.reserve(data.size());
  size_t i = 0;
  const size_t n = data.size();
  while (i < n) {
    const Char c = data[i];
    if (c != u'&') {
      out += c;
      ++i;
      continue;
    }
    // The reference ends at the next ';'. If there is none, or it lies more than 12 places on (a
    // body over 11 characters), the '&' is kept as text and scanning resumes one character later,
    // so text after a stray '&' is still decoded.
    const size_t semi = data.find(u';', i + 1);
    if (semi == String::npos || semi - i > 12) {
      out += c;
      ++i;
      continue;
    }
    StringView body(data.data() + i + 1, semi - i - 1);
    uint32_t cp = 0;
    bool ok;
    if (!body.empty() && body[0] == u'#') {
      ok = ReadCharRefNumber(body, cp);
    } else if (literals) {
      // With literals, only the case-sensitive HTML table is asked: "&eacute;" gives 233 and
      // "&Eacute;" gives 201.
      int k = HtmlEntityTable().IndexOfName(String(body));
      ok = k >= 0;
      if (ok) cp = static_cast<uint32_t>(HtmlEntityTable().GetValueFromIndex(k));
    } else {
      ok = LookupXmlName(body, cp);
    }
    if (ok && DecodeEntType == detXMLCustom) {
      bool custom = false;
      // IsCustomChar takes one UTF-16 unit, so a code point above U+FFFF is tested by its high
      // surrogate.
      IsCustomChar(static_cast<Char>(cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp), custom);
      ok = custom;
    }
    // A reference that fails at any step is left as written: its '&' is copied and the rest is
    // reread as text.
    if (!ok) {
      out += c;
      ++i;
      continue;
    }
    // The reference is replaced by its character, and scanning goes on after the ';'.
    AppendCodePoint(out, cp);
    i = semi + 1;
  }
  return out;
}

void XmlEncodeEntitiesInPlace(String& Text, TEncodeEntType Type, TEncodeEntOpts Opts) {
  // Text is both input and Result; EncodeEntUniRes builds a separate string and returns it before
  // the assignment, so the input is fully read first.
  XmlEncodeEntities(Text, Type, Opts, Text);
}

void XmlEncodeEntities(const String& Text, TEncodeEntType Type, TEncodeEntOpts Opts, String& Result) {
  // A fresh processor per call: MakeObj runs Clear, and the fields set below override its encode
  // defaults.
  auto p = MakeObj<TXmlEntityProc>();
  p->EncodeEntType = Type;
  p->EncodeEntOpts = Opts;
  Result = p->EncodeEntUniRes(Text);
}

void XmlEncodeEntitiesByFlags(const String& Text, bool Tags, bool Chars, String& Result) {
  if (!Tags && !Chars) {
    Result = Text;
    return;
  }
  // Tags with Chars picks eetXMLTagsAndTextAnsi, Tags alone eetXMLTags, and Chars alone
  // eetXMLText128. The options are empty, so markup references are numeric.
  TEncodeEntType t = Tags ? (Chars ? eetXMLTagsAndTextAnsi : eetXMLTags) : eetXMLText128;
  XmlEncodeEntities(Text, t, {}, Result);
}

void XmlEncodeEntitiesAnsi(const String& Text, String& Result) { XmlEncodeEntitiesByFlags(Text, true, true, Result); }

void XmlEncodeEntitiesTags(const String& Text, String& Result) { XmlEncodeEntitiesByFlags(Text, true, false, Result); }

void XmlDecodeEntities(const String& Text, bool Literals, String& Result) {
  auto p = MakeObj<TXmlEntityProc>();
  p->DecodeEntType = detXMLAll;
  // Literals switches name lookup from the five XML names to the HTML table.
  p->DecodeEntOpts = Literals ? TDecodeEntOpts{deoDecodeLiterals} : TDecodeEntOpts{};
  Result = p->DecodeEntUniRes(Text);
}

void XmlDecodeEntitiesAll(const String& Text, String& Result) { XmlDecodeEntities(Text, true, Result); }

void XmlDecodeEntitiesNoNames(const String& Text, String& Result) { XmlDecodeEntities(Text, false, Result); }

void XmlDecodeEntitiesInPlace(String& Text) {
  // Skips making a processor when there is no '&'; Text is both input and result, as in
  // XmlEncodeEntitiesInPlace.
  if (Text.find(u'&') != String::npos) XmlDecodeEntities(Text, true, Text);
}

void XmlDecodeEntitiesXmlInPlace(String& Text) {
  if (Text.find(u'&') != String::npos) XmlDecodeEntities(Text, false, Text);
}

// Decodes only references to characters IsPlainXmlChar rejects without Check, such as &#1;.
// "&lt;", "&#233;" and references above U+FFFF stay as written.
void XmlDecodeBadEntities(String& Text) {
  auto p = MakeObj<TXmlEntityProcDecodeBadXmlEnt>();
  p->DecodeEntType = detXMLCustom;
  Text = p->DecodeEntUniRes(Text);
}

}  // namespace zt
