// Bar charts drawn by the server as inline SVG, so that the statistics can
// be seen without any script. Colours come from the page's style sheet
// through each series' class; every bar carries its number as a tooltip
// (an SVG title), and the page shows the numbers beside the chart too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

struct ChartSeries {
  std::string label;       // "delivered"
  std::string css_class;   // "bar-delivered"
  std::vector<double> values;  // one per column; negative values count as 0
};

// A stacked bar chart: one column per label (the series' values stacked,
// the first at the bottom), a y axis from 0 to a round number at or above
// the highest column, and a legend. All texts are escaped.
std::string StackedBarChart(std::string_view title, const std::vector<std::string>& columns,
                            const std::vector<ChartSeries>& series);

// The smallest of 1, 2, 5 times a power of ten that is at least `value`
// (1 for values up to 1).
double RoundUp(double value);

}  // namespace web
