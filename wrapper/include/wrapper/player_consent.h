// The one place the library asks whether the game's player consents to being known beyond one
// session. Without consent a session neither keeps nor sends a lasting identifier.
#ifndef CORVANE_WRAPPER_PLAYER_CONSENT_H
#define CORVANE_WRAPPER_PLAYER_CONSENT_H

// The environment variable the game sets before a start: "no" says the player has not consented.
inline constexpr char kConsentVariable[] = "CORVANE_CONSENT";

// Asked before every start. Anything but "no", and no value at all, is consent: a game that
// knows nothing of the setting behaves as it always did.
bool player_consents();

#endif
