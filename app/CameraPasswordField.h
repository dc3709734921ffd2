#pragma once
// The camera password in "Set Robot": the camera field shows a password kept for the
// URL (in the secret store, or still written in the settings file by hand) as •••• in
// its place; at OK, the settings keep the URL without it, and the password goes to the
// session's secrets: kept when left as shown (moved with the URL when the rest of the
// URL changed), replaced when a new one is typed, forgotten when it or the user is
// removed. Texts in, texts out, so it is tested without a dialog.

#include "platform/CString.h"
#include "platform/SessionSecrets.h"

// The program's camera passwords: the desktop's store, else this session's memory.
SessionSecrets& CameraSecrets();

namespace camera_password {

// The mask shown in a password's place.
inline constexpr char16_t Mask[] = u"\u2022\u2022\u2022\u2022";

// What the field shows for the camera text in use.
CString Shown(const CString& inUse, SessionSecrets& secrets);

// What the settings keep once the field's text is confirmed, the secrets updated.
CString Confirmed(const CString& inUse, const CString& typed, SessionSecrets& secrets);

}  // namespace camera_password
