#include "app/views/text_warmup.h"

#include <orvo_ui/text_renderer.h>

namespace chat::views {

namespace {

struct Sample {
    double size;
    int weight;
    const char* text;
};

// Each size and weight is a font selection of its own, and every symbol outside the text font
// loads a fallback font: the rows list the first frame's styles with the symbols shown in them.
// An empty line is measured apart (the empty composer), and avatar initials take a share of the
// avatar's radius (12.48: two initials at radius 16).
constexpr Sample kFirstFrameSamples[] = {
    {9, 600, "Ag"},         {11, 400, "Ag\u25be"},   {11, 700, "AG"},         {12, 400, "Ag\uff0b"},
    {12, 500, "Ag\uff0b"},  {12.48, 600, "AG"},      {13, 400, "Ag\U0001f44d"}, {13, 500, "Ag\U0001f44d"},
    {13, 600, "Ag"},        {14, 400, "Ag\u263a"},   {14, 500, "Ag\u263a"},   {14, 600, "Ag"},
    {15, 400, "Ag"},        {15, 400, ""},           {15, 600, "Ag"},         {16, 400, "Ag+\u27a4"},
    {16, 500, "Ag#"},       {16.2, 600, "Ag?"},      {17, 700, "AG"},         {18, 400, "\u2709\U0001f642"},
    {20, 400, "+"},
};

}  // namespace

void warm_up_first_frame_text(orvo_ui::TextRenderer& text) {
    for (const Sample& sample : kFirstFrameSamples) {
        orvo_ui::TextStyle style;
        style.size = sample.size;
        style.weight = sample.weight;
        text.shape(sample.text, style);
    }
}

}  // namespace chat::views
