// The reversible text scrambler with which passwords, the security code and
// Bearer keys are stored and compared: an optional padding step, a 32-bit
// key XOR and an optional text form. Decoding treats every input as
// hostile: a wrong key or a damaged text only makes it fail.
#pragma once
#include <cstdint>

#include "ZTEncoding.h"
#include "ZTClassesBase.h"
#include "ZTString.h"
#include "ZTStringList.h"

namespace zt {

enum TEncodeMode { emNone, emSaltedRandom, emCopyMinLen };
enum TEncDecTxtFmt { edtfNone, edtfBase64, edtfBase64NoLineBreak, edtfEnDeTxt, edtfSTXETXAvoid };

class TEncoder : public TClassClr {
 public:
  TEncoder() { ClearOwn(); }
  String ClassName() const override { return u"TEncoder"; }
  void Clear() override { ClearOwn(); }

  TEncodeMode EncodeMode;
  TEncDecTxtFmt EncDecTxtFmt;
  // 0: no XOR step. The XOR step advances it: one encoder, one operation.
  uint32_t XorCard;
  int SaltedMinSize;
  TStringToBytesEncoding StringEncoding;

  bool EncodeBytes(TBytes& data);
  bool DecodeBytes(TBytes& data);
  // Direction 0 encodes, 1 decodes; the text stays as it was on failure.
  bool EncodeDecodeString(String& text, int direction);
  String GetEncodedPassword(StringView fPassString);
  // A stored value beginning with "=" is plain text after the "=".
  bool GetDecodedPassword(StringView fPassString, String& decpass);

 private:
  void ClearOwn();
};

// The key of the board's security code and Bearer tokens. A setting of the
// programs: filled from the settings file before anything is scrambled.
constexpr uint32_t DefaultScramblerKey = 0x5A17C09B;
uint32_t GetScramblerKey();
void SetScramblerKey(uint32_t key);

// The machine's own key (volume serial; a fixed value when that is 0).
uint32_t GetMachineKey();

bool EncodePasswordWithKey(StringView fPassString, String& out, uint32_t key, TEncDecTxtFmt txtfmt, TEncodeMode mode);
bool DecodePasswordWithKey(StringView fPassString, String& out, uint32_t key, TEncDecTxtFmt txtfmt, TEncodeMode mode);
// emNone and ANSI bytes; the text is emptied on failure.
bool EncodeDecodeStringWithKey(String& text, uint32_t key, int direction, TEncDecTxtFmt txtfmt);
bool EncodeStringWithKey(String& text, uint32_t key, TEncDecTxtFmt txtfmt);
bool DecodeStringWithKey(String& text, uint32_t key, TEncDecTxtFmt txtfmt);
String EncodeTextEnDeKey(StringView text, uint32_t key);
String DecodeTextEnDeKey(StringView text, uint32_t key);
String EncodeTextBase64Key(StringView text, uint32_t key);
String DecodeTextBase64Key(StringView text, uint32_t key);
// Every line (aWholeLines 1) or the value of every name=value line; false
// at the first failure, earlier lines staying changed.
bool EncodeStringListWithKey(TStringList& list, uint32_t key, TEncDecTxtFmt txtfmt, int aWholeLines);
bool DecodeStringListWithKey(TStringList& list, uint32_t key, TEncDecTxtFmt txtfmt, int aWholeLines);
// Profiles 0 to 4 (text form, padding, string encoding); in place, emptied
// on failure.
bool EncodeDecodeByProfile(int profile, int direction, uint32_t key, String& text);
String EncodeTextByProfile(int profile, uint32_t key, StringView text);
// Profile 1 under the scrambler key; the decoded text is empty on failure.
String EncodeTextFixedKey(StringView text);
String DecodeTextFixedKey(StringView text);
String EncodePasswordCopyMinLen(uint32_t key, StringView fPassString);
bool DecodePasswordCopyMinLen(uint32_t key, StringView text, String& decpass);
String EncodePasswordVolumeKey(StringView text);
bool DecodePasswordVolumeKey(StringView text, String& decpass);

}  // namespace zt
