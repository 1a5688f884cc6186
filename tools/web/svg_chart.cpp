/*
 * Draws a stacked bar chart as SVG text. StackedBarChart first adds up each column to find the
 * highest, lets RoundUp turn that into the top of the y axis, and then writes grid, bars, labels
 * and legend in one string. The scale comes from the totals, so totals and bars must treat
 * negative and missing values alike.
 */
#include "tools/web/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/web/html.h"

namespace web {
namespace {

constexpr int kWidth = 720, kHeight = 260;
constexpr int kLeft = 56, kRight = 12, kTop = 28, kBottom = 40;
constexpr int kMaxLabels = 12;

// Ten significant digits without trailing zeros, so a half tick reads 0.5 and a count reads 120.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string Coord(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

}  // namespace

double RoundUp(double value) {
  // Written as a negation so that NaN also gives 1. The result is never 0, which lets the chart
  // divide by it. For 130 the power is 100, and 200 is the first step that reaches it.
  if (!(value > 1)) return 1;
  double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= value) return step * power;
  }
  return 10 * power;
}

std::string StackedBarChart(std::string_view title, const std::vector<std::string>& columns,
                            const std::vector<ChartSeries>& series) {
  std::vector<double> totals(columns.size(), 0);
  for (const ChartSeries& s : series) {
    // A series shorter than columns counts as 0 for the rest, and surplus values are ignored.
    for (size_t i = 0; i < columns.size() && i < s.values.size(); ++i) {
      totals[i] += std::max(0.0, s.values[i]);
    }
  }
  double top = RoundUp(totals.empty() ? 0 : *std::max_element(totals.begin(), totals.end()));
  const double plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;
  const double slot = columns.empty() ? plot_w : plot_w / static_cast<double>(columns.size());
  // At 365 columns a slot is about 1.8 wide and the bar about 1.3; the minimum of 1 keeps bars
  // visible with even more columns.
  const double bar = std::max(1.0, slot * 0.7);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" role=\"img\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(kHeight) + "\" width=\"" +
                    std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\">";
  out += "<title>" + Escape(title) + "</title>";
  // The y axis: 0, half and the top, with grid lines.
  for (double tick : {0.0, top / 2, top}) {
    // SVG's y grows downwards: the top tick lands at 28 and zero at 220.
    double y = kTop + plot_h - plot_h * tick / top;
    out += "<line class=\"grid\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" +
           std::to_string(kWidth - kRight) + "\" y1=\"" + Coord(y) + "\" y2=\"" + Coord(y) + "\"/>";
    out += "<text class=\"axis\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + Coord(y + 4) +
           "\" text-anchor=\"end\">" + Number(tick) + "</text>";
  }
  // Rounds up so that at most kMaxLabels labels appear: 14 columns label every 2nd, 365 every
  // 31st.
  const size_t every = (columns.size() + kMaxLabels - 1) / kMaxLabels;
  for (size_t i = 0; i < columns.size(); ++i) {
    double x = kLeft + slot * static_cast<double>(i) + (slot - bar) / 2;
    double base = kTop + plot_h;
    for (const ChartSeries& s : series) {
      double v = i < s.values.size() ? std::max(0.0, s.values[i]) : 0;
      if (v <= 0) continue;
      double h = plot_h * v / top;
      // Moves up by each bar's height, so the next series stands on this one. With a top of 200, a
      // value of 120 is 115.2 high and base goes from 220 to 104.8.
      base -= h;
      out += "<rect class=\"" + Escape(s.css_class) + "\" x=\"" + Coord(x) + "\" y=\"" +
             Coord(base) + "\" width=\"" + Coord(bar) + "\" height=\"" + Coord(h) + "\"><title>" +
             Escape(columns[i]) + ": " + Number(v) + " " + Escape(s.label) + "</title></rect>";
    }
    if (every > 0 && i % every == 0) {
      out += "<text class=\"axis\" x=\"" + Coord(x + bar / 2) + "\" y=\"" +
             std::to_string(kHeight - kBottom + 16) + "\" text-anchor=\"middle\">" +
             Escape(columns[i]) + "</text>";
    }
  }
  // The legend, top left.
  double lx = kLeft;
  for (const ChartSeries& s : series) {
    out += "<rect class=\"" + Escape(s.css_class) + "\" x=\"" + Coord(lx) +
           "\" y=\"8\" width=\"12\" height=\"12\"/><text class=\"legend\" x=\"" + Coord(lx + 16) +
           "\" y=\"18\">" + Escape(s.label) + "</text>";
    // The text width is estimated at 8 units per byte of the label: after "delivered" the next
    // entry starts 96 further right.
    lx += 24 + 8.0 * static_cast<double>(s.label.size());
  }
  return out + "</svg>";
}

}  // namespace web
