#pragma once

// The two start-up lines: program name and version, then the build facts.
void PrintBanner();
