// Problems of a simulated device that its user must learn about although no request fails:
// an image file that could not be saved, a request log that cannot be written. Like a real
// device's console, the simulator tells them on stderr; tests may take them instead.
#pragma once

#include <functional>
#include <string>

namespace velora::sim {

// Reports one problem: to the installed sink, else as a line on stderr.
void ReportProblem(const std::string& message);

// Replaces stderr as the receiver of problems; an empty function restores stderr.
void SetProblemSink(std::function<void(const std::string& message)> sink);

}  // namespace velora::sim
