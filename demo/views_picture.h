// The picture of a run's views as SVG, which any browser opens: a row per cell along the camera
// path with the stretches it was on screen, its views by the viewability rule, each view's
// one-second mark, the views counted viewable and the ones the server stored, and a legend.
// Every text is escaped: content names come from the server's operator.
#ifndef CORVANE_DEMO_VIEWS_PICTURE_H
#define CORVANE_DEMO_VIEWS_PICTURE_H

#include <string>
#include <vector>

#include "camera_path.h"
#include "cell_outcome.h"

// One outcome per cell of the path, in the path's order.
std::string views_picture(const CameraPath& path, const std::vector<CellOutcome>& cells);

#endif
