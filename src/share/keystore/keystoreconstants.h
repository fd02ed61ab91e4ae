#pragma once

// Element and attribute names of a keystore file.
#define PRIVATE_KEY_ELEM "private-key"
#define GENERATED_TIME_ATTR "generated-time"
#define PRIVATE_KEY_CORRUPTED_ELEM "private-key-corrupted"
