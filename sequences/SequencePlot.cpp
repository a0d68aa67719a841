#include "SequencePlot.h"

#include <array>
#include <cmath>

namespace
{
constexpr int leftMargin = 56, rightMargin = 12, topMargin = 14, bottomMargin = 22, stripGap = 8;
const juce::Colour background (0xff15181d), gridColour (0xff2a2f37), textColour (0xffb8c0cc);
const char* const stripNames[] { "Hz", "beat Hz", "dB" };

// A step between grid lines of about `span / 5` that reads well: 1, 2 or 5 times a power of ten.
double niceStep (double span)
{
    const auto rough = span / 5.0;
    const auto power = std::pow (10.0, std::floor (std::log10 (rough)));
    for (const auto m : { 1.0, 2.0, 5.0, 10.0 })
        if (m * power >= rough)
            return m * power;
    return 10.0 * power;
}

double niceTimeStep (double seconds)
{
    for (const auto step : { 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0 })
        if (seconds / step <= 8.0)
            return step;
    return 43200.0;
}
} // namespace

SequencePlot::SequencePlot()
{
    setOpaque (true);
}

juce::Rectangle<int> SequencePlot::plotArea() const
{
    return getLocalBounds().withTrimmedLeft (leftMargin).withTrimmedRight (rightMargin).withTrimmedTop (topMargin).withTrimmedBottom (bottomMargin);
}

void SequencePlot::setModel (std::shared_ptr<const PlotModel> newModel, const juce::String& whyEmpty)
{
    model = std::move (newModel);
    emptyText = whyEmpty;
    drawCurves();
    repaint();
}

double SequencePlot::timeAt (int x) const
{
    const auto area = plotArea();
    if (model == nullptr || area.getWidth() <= 0)
        return 0.0;
    return juce::jlimit (0.0, model->seconds, (double) (x - area.getX()) / (double) area.getWidth() * model->seconds);
}

int SequencePlot::xOf (double seconds) const
{
    const auto area = plotArea();
    if (model == nullptr || model->seconds <= 0.0)
        return area.getX();
    return area.getX() + (int) std::lround (seconds / model->seconds * area.getWidth());
}

juce::Rectangle<int> SequencePlot::playheadColumn (double seconds) const
{
    return { xOf (seconds) - 2, 0, 5, getHeight() };
}

void SequencePlot::setPlayhead (double seconds)
{
    if (dragging || seconds == playhead)
        return;
    if (xOf (seconds) != xOf (playhead))
    {
        repaint (playheadColumn (playhead));
        repaint (playheadColumn (seconds));
    }
    playhead = seconds;
}

void SequencePlot::resized()
{
    drawCurves();
}

void SequencePlot::drawCurves()
{
    const auto width = getWidth(), height = getHeight();
    if (width <= 0 || height <= 0)
        return;
    curves = juce::Image (juce::Image::RGB, width, height, true);
    juce::Graphics g (curves);
    g.fillAll (background);
    const auto area = plotArea();
    g.setFont (12.0f);
    if (model == nullptr || area.getWidth() < 10 || area.getHeight() < 30)
    {
        g.setColour (textColour);
        g.drawText (model == nullptr && emptyText.isNotEmpty() ? emptyText : juce::String ("Open a sequence: Ctrl+O, or pick one on the left"), getLocalBounds(), juce::Justification::centred);
        return;
    }

    // The time axis: a line at every step, and the labels that fit. The last
    // ends at the window's edge rather than past it, and is kept: the one
    // before it goes where the two would touch.
    const auto step = niceTimeStep (model->seconds);
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> labels;
    for (double t = 0.0; t <= model->seconds + 1e-9; t += step)
    {
        const auto x = xOf (t);
        g.setColour (gridColour);
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getBottom());
        const auto text = sequence::formatTime (t);
        const auto textWidth = g.getCurrentFont().getStringWidth (text) + 2;
        const auto left = juce::jlimit (0, juce::jmax (0, getWidth() - 2 - textWidth), x - textWidth / 2);
        labels.push_back ({ text, { left, area.getBottom() + 3, textWidth, 16 } });
    }
    g.setColour (textColour);
    int limit = getWidth();
    for (auto label = labels.rbegin(); label != labels.rend(); ++label)
        if (label->second.getRight() + 8 <= limit || label == labels.rbegin())
        {
            g.drawText (label->first, label->second, juce::Justification::centred);
            limit = label->second.getX();
        }
    // The points, along the top.
    g.setColour (juce::Colour (0xfff0f0f0));
    for (const auto t : model->pointTimes)
    {
        const auto x = (float) xOf (t);
        juce::Path marker;
        marker.addTriangle (x - 4.0f, 2.0f, x + 4.0f, 2.0f, x, (float) topMargin - 3.0f);
        g.fillPath (marker);
    }

    const auto stripHeight = (area.getHeight() - stripGap * (PlotModel::stripCount - 1)) / PlotModel::stripCount;
    const auto columns = area.getWidth();
    for (int s = 0; s < PlotModel::stripCount; ++s)
    {
        const juce::Rectangle<int> strip (area.getX(), area.getY() + s * (stripHeight + stripGap), area.getWidth(), stripHeight);
        g.setColour (juce::Colour (0xff1b1f26));
        g.fillRect (strip);

        // Each curve sampled at each column's start and at every point within
        // the column: the lanes run straight between points, so that is each
        // column's whole range, however many points it holds (no moire).
        struct Sampled
        {
            const PlotModel::Curve* curve;
            std::vector<double> starts, lows, highs;
        };
        std::vector<Sampled> sampled;
        auto low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
        const auto& points = model->pointTimes;
        for (const auto& curve : model->curves)
            if (curve.strip == s)
            {
                Sampled one { &curve, {}, {}, {} };
                auto point = points.begin();
                for (int c = 0; c <= columns; ++c)
                {
                    const auto from = model->seconds * c / columns, to = model->seconds * (c + 1) / columns;
                    const auto first = curve.valueAt (from);
                    auto least = first, most = first;
                    for (point = std::lower_bound (point, points.end(), from); point != points.end() && *point < to && c < columns; ++point)
                    {
                        const auto v = curve.valueAt (*point);
                        least = std::min (least, v), most = std::max (most, v);
                    }
                    one.starts.push_back (first), one.lows.push_back (least), one.highs.push_back (most);
                    low = std::min (low, least);
                    high = std::max (high, most);
                }
                sampled.push_back (std::move (one));
            }
        g.setColour (textColour);
        g.drawText (stripNames[s], strip.getRight() - 80, strip.getY() + 2, 74, 14, juce::Justification::topRight);
        if (sampled.empty())
            continue;
        if (high - low < 1e-6)
            low -= 1.0, high += 1.0;
        const auto pad = (high - low) * 0.08;
        low -= pad, high += pad;
        auto yOf = [&] (double v)
        { return (float) strip.getBottom() - (float) ((v - low) / (high - low) * strip.getHeight()); };

        // Grid lines with their values.
        const auto gridStep = niceStep (high - low);
        for (auto v = std::ceil (low / gridStep) * gridStep; v <= high; v += gridStep)
        {
            g.setColour (gridColour);
            g.drawHorizontalLine ((int) yOf (v), (float) strip.getX(), (float) strip.getRight());
            g.setColour (textColour);
            g.drawText (juce::String (v, gridStep < 1.0 ? 1 : 0), strip.getX() - leftMargin, (int) yOf (v) - 7, leftMargin - 6, 14,
                        juce::Justification::centredRight);
        }

        // The curves, then their names in their colours, each on a backing
        // of the strip's colour so that no curve runs through it.
        for (const auto& one : sampled)
        {
            juce::Path path;
            path.startNewSubPath ((float) strip.getX(), yOf (one.starts[0]));
            for (int c = 1; c <= columns; ++c)
                path.lineTo ((float) (strip.getX() + c), yOf (one.starts[(size_t) c]));
            g.setColour (one.curve->colour);
            g.strokePath (path, juce::PathStrokeType (1.6f));
            // A column whose points reach beyond its ends: its whole range.
            for (int c = 0; c < columns; ++c)
            {
                const auto top = yOf (one.highs[(size_t) c]), bottom = yOf (one.lows[(size_t) c]);
                if (bottom - top > 1.0f)
                    g.fillRect (juce::Rectangle<float> ((float) (strip.getX() + c) - 0.3f, top, 1.6f, bottom - top));
            }
        }
        int legendX = strip.getX() + 4;
        for (const auto& one : sampled)
        {
            const auto* curve = one.curve;
            const auto nameWidth = g.getCurrentFont().getStringWidth (curve->name) + 10;
            if (legendX + nameWidth >= strip.getRight() - 80)
                break;
            g.setColour (juce::Colour (0xd01b1f26));
            g.fillRoundedRectangle ((float) legendX, (float) strip.getY() + 2.0f, (float) nameWidth - 2.0f, 15.0f, 3.0f);
            g.setColour (curve->colour);
            g.drawText (curve->name, legendX + 4, strip.getY() + 2, nameWidth - 4, 15, juce::Justification::centredLeft);
            legendX += nameWidth;
        }
    }

    // The cues: a line across the strips at each, and its kind and text on
    // the time axis where they fit, on up to three rows.
    std::array<int, 3> rowEnds;
    rowEnds.fill (std::numeric_limits<int>::min());
    const juce::Colour cueColour (0xffe8c56a);
    for (const auto& cue : model->cueMarks)
    {
        const auto x = xOf (cue.seconds);
        g.setColour (cueColour.withAlpha (0.45f));
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getBottom());
        const auto text = cue.label.length() > 40 ? cue.label.substring (0, 39) + juce::String::charToString (0x2026) : cue.label;
        const auto textWidth = g.getCurrentFont().getStringWidth (text) + 8;
        for (size_t row = 0; row < rowEnds.size(); ++row)
            if (x >= rowEnds[row] + 4 && x + textWidth <= area.getRight())
            {
                const juce::Rectangle<int> box (x, area.getY() + 2 + 16 * (int) row, textWidth, 15);
                g.setColour (juce::Colour (0xe01b1f26));
                g.fillRect (box);
                g.setColour (cueColour);
                g.fillRect (box.withWidth (2));
                g.drawText (text, box.withTrimmedLeft (5), juce::Justification::centredLeft);
                rowEnds[row] = box.getRight();
                break;
            }
    }
}

void SequencePlot::paint (juce::Graphics& g)
{
    if (curves.isValid())
        g.drawImageAt (curves, 0, 0);
    else
        g.fillAll (background);
    if (model == nullptr)
        return;
    const auto x = xOf (dragging.value_or (playhead));
    g.setColour (juce::Colours::white);
    g.fillRect (x - 1, topMargin - 2, 2, plotArea().getBottom() - topMargin + 2);
}

void SequencePlot::mouseDown (const juce::MouseEvent& e)
{
    mouseDrag (e);
}

void SequencePlot::mouseDrag (const juce::MouseEvent& e)
{
    if (model == nullptr)
        return;
    const auto before = dragging.value_or (playhead);
    dragging = timeAt (e.x);
    repaint (playheadColumn (before));
    repaint (playheadColumn (*dragging));
}

void SequencePlot::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    const auto at = *dragging;
    dragging.reset();
    playhead = at;
    repaint();
    if (onSeek)
        onSeek (at);
}
