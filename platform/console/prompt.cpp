// Whether a console program may ask for a password: the system's authorization
// through the terminal's agent (layer/time_service.h).
#include "afx/console.h"
#include "layer/time_service.h"
#include "terminal_agent.h"

BOOL AfxAllowConsolePasswordPrompt(BOOL allow) {
  const bool ask = allow && layer::StandardInputIsTerminal();
  layer::SetAuthorizationPrompt(ask ? layer::AuthorizationPrompt::kTerminal : layer::AuthorizationPrompt::kNone);
  return ask ? TRUE : FALSE;
}
