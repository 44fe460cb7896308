#pragma once
// A control whose property of this name is true stays out of the form
// walks of TIniFileApp (a password edit, whose value lives in the secret
// store).
inline constexpr char kIniSkipProperty[] = "quillIniSkip";
