// The per-tool state of RAND and the seed macro variables.
#pragma once
#include <cstdint>

struct MessageLimits;
struct RngStream;
struct ToolContext;

struct RandToolState {
  RngStream* stream;
  double piMarker;
  uint8_t* delimiterTable;  // 1 at each of " .<(+&!$*);^-/,%|"
  uint8_t yearCutoff[8];    // system option YEARCUTOFF as the host writes it
  uint8_t* secondTable;
  char shortName[8];
  uint16_t shortNameLength;
  uint32_t macrosPublished;
  MessageLimits* limits;
};

// Creates the tool's state, stores it in the tool's module slot and creates
// its stream. RC_OK, RC_STATE_FAILED or the status of the YEARCUTOFF query.
uint32_t rand_state_init(ToolContext* tool);

// Publishes the stream's seed in SYSRANDOM and its hash in SYSRANEND, each as
// a 20-character decimal text. A scope of 0 stands for 'F'.
void publish_seed_macros(int32_t scope, RngStream* stream);
