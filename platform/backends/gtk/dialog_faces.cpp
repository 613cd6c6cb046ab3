// The Chinese dialog face, as a fontconfig rule ahead of the system's own.
//
// Fontconfig does not know "宋体": asked for it, it falls back to the default
// sans face, which has no Chinese, and the dialog units come from that Latin
// face. The rule makes the request one for a serif face covering zh-cn. It must
// come first: the system's rules then expand "serif" into their lists of serif
// faces (the Chinese ones included) and add their own preferences for zh-cn,
// which they would not do for a family added after them. Matching then prefers a
// real "宋体" if one is installed (the requested family stays first and strong),
// else any face that covers zh-cn, in the order of the serif list.
#include "dialog_faces.h"

#include <fontconfig/fontconfig.h>

namespace afx::gtk {
namespace {

constexpr char kRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family" qual="first"><string>宋体</string></test>
    <edit name="family" mode="append_last" binding="weak"><string>serif</string></edit>
    <edit name="lang" mode="assign" binding="strong"><string>zh-cn</string></edit>
  </match>
  <match target="pattern">
    <test name="family" qual="first"><string>SimSun</string></test>
    <edit name="family" mode="append_last" binding="weak"><string>serif</string></edit>
    <edit name="lang" mode="assign" binding="strong"><string>zh-cn</string></edit>
  </match>
</fontconfig>
)";

}  // namespace

void AddDialogFaces() {
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return;
  // The system's configuration (fonts.conf, or FONTCONFIG_FILE) after ours.
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRules), FcTrue) ||
      !FcConfigParseAndLoad(config, nullptr, FcTrue) || !FcConfigBuildFonts(config) ||
      !FcConfigSetCurrent(config)) {
    FcConfigDestroy(config);
  }
  // Once current, the configuration stays for the life of the process.
}

}  // namespace afx::gtk
