#pragma once

// Sets the log limits, the per-user logs folder and the default levels, then reads log.cfg.
void configureLog();
