// Whether the sessions started from now on may keep and send what identifies the player beyond
// one session: the user id and client key of the target file, the registry's record numbering.
// The library serves one session at a time, so this is process-wide, as the current session is.
// A host that never says anything keeps the identity, as every host always did.
#ifndef CORVANE_CORE_IDENTITY_CONSENT_H
#define CORVANE_CORE_IDENTITY_CONSENT_H

void set_identity_kept(bool kept);
bool identity_kept();

#endif
