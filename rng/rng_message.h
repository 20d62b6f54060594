// The one door from the random-number layer to the host log: catalogue
// messages by number, filtered by severity and by two count-down budgets kept
// in the host's name-value settings (shared by every tool and stream).
//
// Severities are the host message service's: ALL 0, INFO 1, NOTE 2,
// WARNING 3, ERROR 4. Settings:
//   OSENV.ZOV_RNG_SEVERITY    severity given to messages posted below 2
//   OSENV.ZOV_RNG_MESSAGES    lowest severity issued (default 4)
//   OSENV.ZOV_RNG_NOTE_LIMIT  budget of messages issued as notes (100)
//   OSENV.ZOV_RNG_ERROR_LIMIT budget of messages above severity 2 (100)
#pragma once
#include <cstdint>

#include "host/emit.h"

// Catalogue codes of the random-number layer.
inline constexpr uint32_t RNG_MSG_SEED_REFUSED = 0x8C7FE817;      // value, wide name
inline constexpr uint32_t RNG_MSG_SEED_MAPPED = 0x8C7FE818;       // option, max seed, wide name, seed, seed
inline constexpr uint32_t RNG_MSG_SEED_OUT_OF_RANGE = 0x8C7FE819; // value, bound, result
inline constexpr uint32_t RNG_MSG_STREAM_REFUSED = 0x8C7FE81A;    // value, wide name
inline constexpr uint32_t RNG_MSG_STREAM_OPTION = 0x8C7FE81B;     // option, max stream, wide name
inline constexpr uint32_t RNG_MSG_STREAM_RANGE = 0x8C7FE81C;      // stream, bound, wide name
inline constexpr uint32_t RNG_MSG_BOUND_NO_SEED = 0x8C7FE828;     // name, 0
inline constexpr uint32_t RNG_MSG_BOUND_SEED = 0x8C7FE829;        // name, seed, seed
inline constexpr uint32_t RNG_MSG_BOUND_STREAM = 0x8C7FE82A;      // name, seed, seed, stream, stream
inline constexpr uint32_t RNG_MSG_ENGINE_BOUND = 0x8C7FE851;      // description
inline constexpr uint32_t RNG_MSG_STATE_SIZE = 0x8C7FE852;        // name, state size
inline constexpr uint32_t RNG_MSG_BINOMIAL_UNDERFLOW = 0x8C7FE85B; // n, p

// The filter of rng_message: the message service to issue through, with
// *severity set to the severity to issue at, or null when the message is
// dropped (no message service, below the threshold, or budget spent).
MessageService* rng_message_admit(int32_t* severity);
// Reports a failing issue status at severity 4; returns it.
uint32_t rng_message_failed(MessageService* ms, uint32_t rc);

// Issues catalogue message code with its arguments (passed on unchanged to
// the host's message service) when the filter lets it through. Result: 0
// when dropped or issued, else the failing status of the message service.
template <class... Args>
uint32_t rng_message(int32_t severity, uint32_t code, Args... args) {
  MessageService* ms = rng_message_admit(&severity);
  if (ms == nullptr) return 0;
  const uint32_t rc = msg_issue_code(ms, severity, code, args...);
  return rc == 0 ? 0 : rng_message_failed(ms, rc);
}
