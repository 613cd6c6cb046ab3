// Dialog font faces that name a platform's own font rather than one this
// machine has.
#pragma once

namespace afx::gtk {

// Teaches fontconfig the Simplified Chinese dialog face "宋体" (SimSun, a Song
// face): where no font of that name is installed, it resolves to the installed
// Chinese serif face (Noto Serif CJK SC, AR PL UMing...), else to whatever face
// covers Chinese (WenQuanYi Micro Hei...). Call before the toolkit starts, so
// every font map it builds uses the rule. Leaves fontconfig as it was when the
// configuration cannot be loaded.
void AddDialogFaces();

}  // namespace afx::gtk
