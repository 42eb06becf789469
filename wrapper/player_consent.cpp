#include "wrapper/player_consent.h"

#include "platform/environment.h"

bool player_consents() {
    const auto value = platform::environment_value(kConsentVariable);
    return !(value && *value == "no");
}
