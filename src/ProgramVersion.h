// The version the running program's file carries, as --version prints it.
#pragma once

#include "afx/afxwin.h"

// "ProductName FILEVERSION" from the program file's version block, as
// "Velmora 1.0.0.1"; empty when the file has none.
CString ProgramVersionText();
