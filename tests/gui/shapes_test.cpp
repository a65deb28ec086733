// Circles, arcs, rounded frames and bitmaps, checked through a recording
// pixel-set callback (the exact calls, in order), through recording line and
// fill accelerators, and through a real 320x240 frame buffer.
#include "toolkit.h"

#include "pixel_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pins down which pixels, lines and fills the toolkit's shape functions emit, including for
// refused, swapped and out-of-range arguments. Those functions take no context, so a fixture's
// SetUp calls UI_Init before a test draws or registers an accelerator. In ShapeDrawing, draw()
// empties the shared call store, runs one operation and returns a copy of what arrived, and
// points() reduces that to a set of positions. Accelerator calls go to the fixture's lines and
// fills instead, which draw() leaves alone. The on-screen tests read the result back from a
// FrameBuffer, where the one constructed last receives the pixels.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// Must differ from FrameBuffer::kPaper, because inked() recognises a drawn pixel by its colour
// alone.
constexpr UI_Color kInk = 0x123456;

using Call = discara_test::PixelCall;
using discara_test::pixel_calls;
using discara_test::record_pixel;

// Holds the two ends of a line or the two corners of a fill. Equality is member by member, so the
// same line recorded from its other end counts as different.
struct Line
{
   int32_t x1, y1, x2, y2;
   bool operator==(const Line &) const = default;
};

// Lets GoogleTest print a Line readably in failure messages and in the PrintToString traces below.
std::ostream &operator<<(std::ostream &os, const Line &l)
{
   return os << "(" << l.x1 << ", " << l.y1 << ")-(" << l.x2 << ", " << l.y2 << ")";
}

using Point = std::pair<int32_t, int32_t>;
using PointSet = std::set<Point>;

// The accelerators are plain function pointers, so they report to the
// fixture through these.
std::vector<Line> *recorded_lines;
// SetUp points both pointers at the running fixture's vectors, so the recorders may only be called
// while that fixture exists.
std::vector<Line> *recorded_fills;

// Stands in for a line driver: it stores the ends and draws nothing, so a line handed over here
// leaves no trace in pixel_calls(). The colour isn't kept, so tests that compare lines say nothing
// about it.
UI_Result record_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color)
{
   recorded_lines->push_back({x1, y1, x2, y2});
   return UI_OK;
}

UI_Result record_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color)
{
   recorded_fills->push_back({x1, y1, x2, y2});
   return UI_OK;
}

class ShapeDrawing : public ::testing::Test
{
protected:
   // The pixel store is shared between tests and has to be emptied, whereas lines and fills start
   // empty because GoogleTest builds a new fixture object for each test.
   void SetUp() override
   {
      pixel_calls().clear();
      recorded_lines = &lines;
      recorded_fills = &fills;
      UI_Init(&ctx, record_pixel, kWidth, kHeight);
   }

   // Runs one drawing operation and hands back what reached the callback.
   std::vector<Call> draw(const std::function<void()> &op)
   {
      pixel_calls().clear();
      op();
      // Returned by value, so the result stays valid when a later draw() clears the store.
      return pixel_calls();
   }

   // Drops order, colour and repeated plots. A circle of radius 1 makes 16 calls but gives a set
   // of 8 points.
   PointSet points(const std::function<void()> &op)
   {
      PointSet set;
      for (const Call &c : draw(op))
         set.insert({c.x, c.y});
      return set;
   }

   UI_Gui ctx{};
   std::vector<Line> lines;
   std::vector<Line> fills;
};

// A 320x240 XRGB8888 surface whose writer drops what falls outside it, as
// the status screen's does.
class FrameBuffer
{
public:
   static constexpr UI_Color kPaper = 0xFFFFFF;

   // A plain function pointer carries no object, so the newest buffer registers itself as the
   // target of set_pixel. It must therefore be built before the drawing it is meant to catch.
   FrameBuffer() : pixels_(size_t{kWidth} * kHeight, kPaper) { current_ = this; }

   static void set_pixel(int32_t x, int32_t y, UI_Color colour)
   {
      // The test comes before the casts to size_t below, which would turn a negative coordinate
      // into a huge index.
      if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
      {
         ++current_->discarded_;
         return;
      }
      // Rows lie one after another: (5, 2) is element 2 * 320 + 5 = 645.
      current_->pixels_[size_t(y) * kWidth + size_t(x)] = colour;
   }

   // Does no range check, so callers must pass a point on the screen.
   UI_Color at(int32_t x, int32_t y) const { return pixels_[size_t(y) * kWidth + size_t(x)]; }
   bool inked(int32_t x, int32_t y) const { return at(x, y) != kPaper; }

   PointSet inked_points() const
   {
      PointSet set;
      for (int32_t y = 0; y < kHeight; ++y)
         for (int32_t x = 0; x < kWidth; ++x)
            if (inked(x, y))
               set.insert({x, y});
      return set;
   }

   const std::vector<UI_Color> &pixels() const { return pixels_; }
   long discarded() const { return discarded_; }

private:
   static inline FrameBuffer *current_ = nullptr;
   std::vector<UI_Color> pixels_;
   long discarded_ = 0;
};

// Connects the toolkit to FrameBuffer but creates none; each test builds its own buffer before it
// draws.
class ShapeDrawingOnScreen : public ::testing::Test
{
protected:
   void SetUp() override { UI_Init(&ctx, FrameBuffer::set_pixel, kWidth, kHeight); }
   UI_Gui ctx{};
};

// Per row, the span from the leftmost to the rightmost point of the set.
PointSet row_spans(const PointSet &outline)
{
   std::map<int32_t, std::pair<int32_t, int32_t>> rows;
   for (auto [x, y] : outline)
   {
      // The first point of a row opens the span (x, x), and later ones widen it. Points at x 3 and
      // 7 in one row give the span 3 to 7, which is then filled with five points; a row without
      // points stays empty.
      auto [it, fresh] = rows.try_emplace(y, x, x);
      if (!fresh)
      {
         it->second.first = std::min(it->second.first, x);
         it->second.second = std::max(it->second.second, x);
      }
   }
   PointSet filled;
   for (auto [y, span] : rows)
      for (int32_t x = span.first; x <= span.second; ++x)
         filled.insert({x, y});
   return filled;
}

// Counts how many of the eight points around p are in the set, leaving out p itself, so the result
// runs from 0 to 8. In a closed outline each point has at least two, while a loose end has one.
int neighbours(const PointSet &set, Point p)
{
   int n = 0;
   for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
         if ((dx || dy) && set.count({p.first + dx, p.second + dy}))
            ++n;
   return n;
}

TEST_F(ShapeDrawing, RefusedShapesDrawNothing)
{
   // Static, so that the lambdas in the table can use these objects without capturing them.
   static const uint32_t two_pixels[] = {0xF800, 0x001F};
   static const UI_Bmp no_pixels = {nullptr, 2, 1, 16};
   // The depth is the only thing wrong with this bitmap and the next two, so a refusal can't come
   // from the pixels or the size.
   static const UI_Bmp depth_8 = {two_pixels, 2, 1, 8};
   static const UI_Bmp depth_24 = {two_pixels, 2, 1, 24};
   static const UI_Bmp depth_32 = {two_pixels, 2, 1, 32};
   static const UI_Bmp zero_width = {two_pixels, 0, 1, 16};
   static const UI_Bmp zero_height = {two_pixels, 2, 0, 16};
   const struct
   {
      const char *name;
      std::function<void()> op;
   } cases[] = {
      {"circle r 0", [] { UI_DrawCircle(50, 50, 0, kInk); }},
      {"circle r -1", [] { UI_DrawCircle(50, 50, -1, kInk); }},
      {"circle r min", [] { UI_DrawCircle(50, 50, std::numeric_limits<int32_t>::min(), kInk); }},
      {"circle x0 -1", [] { UI_DrawCircle(-1, 50, 10, kInk); }},
      {"circle y0 -1", [] { UI_DrawCircle(50, -1, 10, kInk); }},
      {"arc r 0", [] { UI_DrawArc(50, 50, 0, 0xFF, kInk); }},
      {"arc x0 -1", [] { UI_DrawArc(-1, 50, 10, 0xFF, kInk); }},
      {"arc y0 -1", [] { UI_DrawArc(50, -1, 10, 0xFF, kInk); }},
      {"arc without octants", [] { UI_DrawArc(50, 50, 10, 0x00, kInk); }},
      {"filled circle r 0", [] { UI_FillCircle(50, 50, 0, kInk); }},
      {"filled circle r -5", [] { UI_FillCircle(50, 50, -5, kInk); }},
      {"filled circle x0 -1", [] { UI_FillCircle(-1, 50, 10, kInk); }},
      {"filled circle y0 -1", [] { UI_FillCircle(50, -1, 10, kInk); }},
      {"filled round frame r 0", [] { UI_FillRoundFrame(10, 10, 60, 40, 0, kInk); }},
      {"filled round frame r -3", [] { UI_FillRoundFrame(10, 10, 60, 40, -3, kInk); }},
      {"round frame r beyond bottom", [] { UI_DrawRoundFrame(0, 0, 100, 20, 30, kInk); }},
      {"round frame r beyond right", [] { UI_DrawRoundFrame(0, 0, 20, 100, 21, kInk); }},
      {"bitmap null", [] { UI_DrawBMP(5, 5, nullptr); }},
      {"bitmap without pixels", [] { UI_DrawBMP(5, 5, &no_pixels); }},
      {"bitmap bpp 8", [] { UI_DrawBMP(5, 5, &depth_8); }},
      {"bitmap bpp 24", [] { UI_DrawBMP(5, 5, &depth_24); }},
      {"bitmap bpp 32", [] { UI_DrawBMP(5, 5, &depth_32); }},
      {"bitmap width 0", [] { UI_DrawBMP(5, 5, &zero_width); }},
      {"bitmap height 0", [] { UI_DrawBMP(5, 5, &zero_height); }},
   };
   // Both recorders are registered so that a shape leaking out through an accelerator is noticed
   // too. The cast hides the real signature from the compiler, so the recorders' parameters must
   // be kept in step with the toolkit by hand.
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(record_line));
   UI_DriverRegister(UI_ACCEL_FILL, reinterpret_cast<UI_DriverFunction>(record_fill));
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // draw() empties only the pixel store; without these two calls one failing case would make
      // the later ones fail as well.
      lines.clear();
      fills.clear();
      EXPECT_THAT(draw(c.op), ::testing::IsEmpty());
      EXPECT_THAT(lines, ::testing::IsEmpty());
      EXPECT_THAT(fills, ::testing::IsEmpty());
   }
}

TEST_F(ShapeDrawing, CircleOfRadiusOnePlotsTheEightNeighboursInWalkOrder)
{
   // Each step plots eight mirror images. At (1, 0) a sign change of the 0 gives the same point,
   // and at (1, 1) swapping the coordinates does, so both steps yield four points twice, 16 calls
   // in all.
   const std::vector<Call> expected = {
      // step (1, 0): the axis points, each twice
      {9, 10, kInk},
      {9, 10, kInk},
      {11, 10, kInk},
      {11, 10, kInk},
      {10, 11, kInk},
      {10, 9, kInk},
      {10, 11, kInk},
      {10, 9, kInk},
      // step (1, 1): the diagonal points, each twice
      {9, 11, kInk},
      {9, 9, kInk},
      {11, 11, kInk},
      {11, 9, kInk},
      {9, 11, kInk},
      {9, 9, kInk},
      {11, 11, kInk},
      {11, 9, kInk},
   };
   EXPECT_EQ(draw([] { UI_DrawCircle(10, 10, 1, kInk); }), expected);
}

TEST_F(ShapeDrawing, CircleOutlinesAreClosedSymmetricAndOnTheRadius)
{
   for (int32_t r = 1; r <= 60; ++r)
   {
      SCOPED_TRACE("r " + std::to_string(r));
      const int32_t c = 100;
      const PointSet outline = points([&] { UI_DrawCircle(c, c, r, kInk); });
      for (auto [x, y] : outline)
      {
         const int dx = x - c, dy = y - c;
         // The outline may stray from the true radius by less than one pixel. For radius 1 the
         // diagonal point lies at 1.414, which is 0.414 off.
         ASSERT_LT(std::fabs(std::hypot(dx, dy) - r), 1.0) << "(" << x << ", " << y << ")";
         // the eight mirror images
         for (auto [mx, my] : {std::pair{dx, -dy}, {-dx, dy}, {dy, dx}, {-dy, -dx}})
            ASSERT_TRUE(outline.count({c + mx, c + my})) << "mirror of (" << x << ", " << y << ")";
         ASSERT_GE(neighbours(outline, {x, y}), 2) << "gap at (" << x << ", " << y << ")";
      }
      EXPECT_FALSE(outline.count({c, c}));
      // An arc with all eight bits set must cover the same points as the circle; as sets are
      // compared, the order of the plots is left open.
      EXPECT_EQ(points([&] { UI_DrawArc(c, c, r, 0xFF, kInk); }), outline);
   }
}

TEST_F(ShapeDrawing, EachArcOctantStaysInItsOctant)
{
   // u points up the screen, v to the right, both from the centre.
   using Inside = bool (*)(int u, int v);
   // The bits go anticlockwise from the east point, 45 degrees each. Both bounds are inclusive
   // because neighbouring octants share their end point: the east point, u 0 and v 10, satisfies
   // 0x01 as well as 0x80.
   const struct
   {
      uint8_t bit;
      Inside inside;
   } cases[] = {
      {0x01, [](int u, int v) { return v >= u && u >= 0; }},
      {0x02, [](int u, int v) { return u >= v && v >= 0; }},
      {0x04, [](int u, int v) { return u >= -v && -v >= 0; }},
      {0x08, [](int u, int v) { return -v >= u && u >= 0; }},
      {0x10, [](int u, int v) { return -v >= -u && -u >= 0; }},
      {0x20, [](int u, int v) { return -u >= -v && -v >= 0; }},
      {0x40, [](int u, int v) { return -u >= v && v >= 0; }},
      {0x80, [](int u, int v) { return v >= -u && -u >= 0; }},
   };
   PointSet all;
   for (const auto &c : cases)
   {
      SCOPED_TRACE("octant 0x" + std::to_string(c.bit));
      const PointSet arc = points([&] { UI_DrawArc(50, 50, 10, c.bit, kInk); });
      // An empty arc would pass the loop below without a single check.
      EXPECT_FALSE(arc.empty());
      for (auto [x, y] : arc)
         EXPECT_TRUE(c.inside(50 - y, x - 50)) << "(" << x << ", " << y << ")";
      all.insert(arc.begin(), arc.end());
   }
   // Together the eight octants must give the whole circle, so none may stop short and leave a gap
   // to the next.
   EXPECT_EQ(all, points([] { UI_DrawCircle(50, 50, 10, kInk); }));
}

TEST_F(ShapeDrawing, FirstOctantRunsFromTheEastPointTowardsTheNorthEast)
{
   const std::vector<Call> arc = draw([] { UI_DrawArc(50, 50, 10, 0x01, kInk); });
   ASSERT_FALSE(arc.empty());
   EXPECT_EQ(arc.front(), (Call{60, 50, kInk}));
   // Starts at 1 because each point is compared with its predecessor. Screen y grows downwards, so
   // moving north means y falls by one while x stays or moves back towards the centre.
   for (size_t i = 1; i < arc.size(); ++i)
   {
      SCOPED_TRACE("point " + std::to_string(i));
      EXPECT_EQ(arc[i].y, arc[i - 1].y - 1); // one row up per step
      EXPECT_LE(arc[i].x, arc[i - 1].x);
      EXPECT_GE(arc[i].x, 50);
   }
   // It ends on the diagonal.
   EXPECT_LE(std::abs((arc.back().x - 50) - (50 - arc.back().y)), 1);
}

TEST_F(ShapeDrawing, ArcPlotsTheOctantsOfEachStepInBitOrder)
{
   // Both octants are plotted before the walk moves on, not one whole arc after the other. At (1,
   // 1) they meet on the diagonal, which is why (11, 9) comes twice.
   const std::vector<Call> expected = {
      {11, 10, kInk},
      {10, 9, kInk}, // step (1, 0): 0x01, then 0x02
      {11, 9, kInk},
      {11, 9, kInk}, // step (1, 1)
   };
   EXPECT_EQ(draw([] { UI_DrawArc(10, 10, 1, 0x03, kInk); }), expected);
}

TEST_F(ShapeDrawing, FilledCircleOfRadiusOneIsTheCentreColumnTwiceThenTheOutline)
{
   // No accelerator is registered here, so each column arrives pixel by pixel from top to bottom.
   // It comes twice because the columns left and right of the centre coincide at offset 0.
   std::vector<Call> expected = {
      {10, 9, kInk}, {10, 10, kInk}, {10, 11, kInk}, {10, 9, kInk}, {10, 10, kInk}, {10, 11, kInk},
   };
   const std::vector<Call> outline = draw([] { UI_DrawCircle(10, 10, 1, kInk); });
   expected.insert(expected.end(), outline.begin(), outline.end());
   EXPECT_EQ(draw([] { UI_FillCircle(10, 10, 1, kInk); }), expected);
}

TEST_F(ShapeDrawing, FilledCircleHandsItsColumnsToTheLineAccelerator)
{
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(record_line));
   const std::vector<Call> outline = draw([] { UI_DrawCircle(100, 100, 5, kInk); });
   // Empties the record so that the front line checked below is sure to come from the filled
   // circle.
   lines.clear();
   // Only the outline is left to the pixel-set callback.
   EXPECT_EQ(draw([] { UI_FillCircle(100, 100, 5, kInk); }), outline);
   ASSERT_FALSE(lines.empty());
   EXPECT_EQ(lines.front(), (Line{100, 95, 100, 105}));
   for (const Line &l : lines)
   {
      SCOPED_TRACE(::testing::PrintToString(l));
      EXPECT_EQ(l.x1, l.x2);
      EXPECT_LE(l.y1, l.y2);
      // Ends at equal distances above and below row 100 add up to 200, as 95 and 105 do.
      EXPECT_EQ(l.y1 + l.y2, 200); // centred on the centre row
   }
}

TEST_F(ShapeDrawing, FilledShapesFollowTheFillWalkColumnByColumn)
{
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(record_line));
   UI_DriverRegister(UI_ACCEL_FILL, reinterpret_cast<UI_DriverFunction>(record_fill));

   // Steps (0, 3), (1, 3), (2, 2) of the walk for radius 3.
   UI_FillCircle(100, 100, 3, kInk);
   // A step (a, b) gives columns at 100 - a and 100 + a reaching b up and down, then columns at
   // 100 - b and 100 + b reaching a. Step (1, 3) gives x 99 and 101 from 97 to 103, then x 97 and
   // 103 from 99 to 101. Step (0, 3) gives only the first pair, which makes ten lines.
   EXPECT_EQ(lines, (std::vector<Line>{
                       {100, 97, 100, 103},
                       {100, 97, 100, 103},
                       {99, 97, 99, 103},
                       {101, 97, 101, 103},
                       {97, 99, 97, 101},
                       {103, 99, 103, 101},
                       {98, 98, 98, 102},
                       {102, 98, 102, 102},
                       {98, 98, 98, 102},
                       {102, 98, 102, 102},
                    }));

   lines.clear();
   UI_FillRoundFrame(10, 10, 30, 20, 3, kInk);
   // The band runs between the corner centres, 10 + 3 to 30 - 3, over the full height.
   EXPECT_EQ(fills, (std::vector<Line>{{13, 10, 27, 20}}));
   // The same steps as for the circle, but spread over corner centres at x 13 and 27 and y 13 and
   // 17. Step (1, 3) gives x 27 + 1 = 28 from 13 - 3 = 10 to 17 + 3 = 20, and later x 13 - 3 = 10
   // from 12 to 18.
   EXPECT_EQ(lines, (std::vector<Line>{
                       {27, 10, 27, 20},
                       {13, 10, 13, 20},
                       {28, 10, 28, 20},
                       {12, 10, 12, 20},
                       {10, 12, 10, 18},
                       {30, 12, 30, 18},
                       {29, 11, 29, 19},
                       {11, 11, 11, 19},
                       {11, 11, 11, 19},
                       {29, 11, 29, 19},
                    }));
}

TEST_F(ShapeDrawing, FilledCircleColumnsEndOnTheCircle)
{
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(record_line));
   for (int32_t r = 1; r <= 60; ++r)
   {
      SCOPED_TRACE("r " + std::to_string(r));
      lines.clear();
      UI_FillCircle(100, 100, r, kInk);
      for (const Line &l : lines)
      {
         SCOPED_TRACE(::testing::PrintToString(l));
         // Tighter than the limit of 1.0 for outlines. At radius 3 the column one pixel from the
         // centre ends at (1, 3), whose distance 3.162 is 0.162 off.
         EXPECT_LT(std::fabs(std::hypot(l.x1 - 100, l.y1 - 100) - r), 0.5);
         EXPECT_LT(std::fabs(std::hypot(l.x2 - 100, l.y2 - 100) - r), 0.5);
      }
   }
}

TEST_F(ShapeDrawingOnScreen, FilledCircleCoversItsOutlineWithoutHoles)
{
   // Even radius 100 stays on the screen around (160, 120), with rows 20 to 220, so the count of
   // discarded pixels has to be 0.
   for (int32_t r : {1, 2, 3, 5, 13, 40, 100})
   {
      SCOPED_TRACE("r " + std::to_string(r));
      FrameBuffer outline_fb;
      UI_DrawCircle(160, 120, r, kInk);
      const PointSet outline = outline_fb.inked_points();

      // From here on this buffer receives the pixels, and outline_fb keeps just the outline.
      FrameBuffer fb;
      UI_FillCircle(160, 120, r, kInk);
      // Equality checks both directions: a hole inside and a pixel outside the outline would each
      // break it.
      EXPECT_EQ(fb.inked_points(), row_spans(outline));
      EXPECT_EQ(fb.discarded(), 0);
   }
}

TEST_F(ShapeDrawing, RoundFrameWithRadiusZeroIsThePlainFrame)
{
   const std::vector<Call> plain = draw([] { UI_DrawFrame(5, 8, 30, 20, kInk); });
   // The corners are passed in the opposite order to the plain frame, so this also shows that they
   // are sorted before drawing.
   EXPECT_EQ(draw([] { UI_DrawRoundFrame(30, 20, 5, 8, 0, kInk); }), plain);
}

TEST_F(ShapeDrawing, RoundFrameWeighsTheRadiusAgainstTheCornerCoordinates)
{
   // The limit is the larger x and y coordinate, not the size of the frame. With the bottom at 20,
   // radius 20 is drawn and 21 is not, yet a frame only 10 wide ending at 60 accepts radius 30.
   // The swapped case shows that the larger corner counts, whichever is passed first.
   const struct
   {
      const char *name;
      int32_t x1, y1, x2, y2, r;
      bool drawn;
   } cases[] = {
      {"radius beyond the bottom", 0, 0, 100, 20, 30, false},
      {"radius equal to the bottom", 0, 0, 100, 20, 20, true},
      {"radius one beyond the bottom", 0, 0, 100, 20, 21, false},
      {"radius beyond the right", 0, 0, 20, 100, 21, false},
      {"large radius far from the origin", 50, 50, 60, 60, 30, true},
      {"corners swapped", 100, 20, 0, 0, 20, true},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(!draw([&] { UI_DrawRoundFrame(c.x1, c.y1, c.x2, c.y2, c.r, kInk); }).empty(), c.drawn);
   }
}

TEST_F(ShapeDrawing, RoundFrameIsAClosedOutlineWithCircularCorners)
{
   const int32_t left = 10, top = 10, right = 60, bottom = 40, r = 8;
   const PointSet frame = points([&] { UI_DrawRoundFrame(left, top, right, bottom, r, kInk); });
   for (auto [x, y] : frame)
   {
      SCOPED_TRACE("(" + std::to_string(x) + ", " + std::to_string(y) + ")");
      EXPECT_TRUE(x >= left && x <= right && y >= top && y <= bottom);
      EXPECT_GE(neighbours(frame, {x, y}), 2);
      EXPECT_TRUE(frame.count({left + right - x, y})); // mirrored left-right
      EXPECT_TRUE(frame.count({x, top + bottom - y})); // mirrored top-bottom
   }
   // Rounding must leave the four corner points blank, while the middle of each straight side, at
   // x 35 or y 25, must be drawn.
   for (Point corner : {Point{left, top}, {right, top}, {left, bottom}, {right, bottom}})
      EXPECT_FALSE(frame.count(corner));
   for (Point middle : {Point{35, top}, {35, bottom}, {left, 25}, {right, 25}})
      EXPECT_TRUE(frame.count(middle));

   // The top-left corner is the circle around (left + r, top + r).
   const PointSet circle = points([&] { UI_DrawCircle(left + r, top + r, r, kInk); });
   // Both sets take only points with x and y below 18. From 18 on the frame continues as a
   // straight side while the circle curves away, so the two would differ there.
   PointSet corner_of_frame, corner_of_circle;
   for (Point p : frame)
      if (p.first < left + r && p.second < top + r)
         corner_of_frame.insert(p);
   for (Point p : circle)
      if (p.first < left + r && p.second < top + r)
         corner_of_circle.insert(p);
   EXPECT_EQ(corner_of_frame, corner_of_circle);
}

TEST_F(ShapeDrawing, FilledRoundFrameIsOneBandAndVerticalLines)
{
   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(record_line));
   UI_DriverRegister(UI_ACCEL_FILL, reinterpret_cast<UI_DriverFunction>(record_fill));
   // Unlike a filled circle, a filled round frame adds no outline, so with both accelerators
   // registered no pixel reaches the callback. The corners are passed swapped.
   EXPECT_THAT(draw([] { UI_FillRoundFrame(60, 40, 10, 10, 8, kInk); }), ::testing::IsEmpty());
   EXPECT_EQ(fills, (std::vector<Line>{{18, 10, 52, 40}}));
   ASSERT_FALSE(lines.empty());
   for (const Line &l : lines)
   {
      SCOPED_TRACE(::testing::PrintToString(l));
      EXPECT_EQ(l.x1, l.x2);
      EXPECT_TRUE(l.x1 >= 10 && l.x1 <= 60);
      EXPECT_TRUE(l.y1 >= 10 && l.y2 <= 40);
   }
}

TEST_F(ShapeDrawingOnScreen, FilledRoundFrameIsSolidInsideItsRoundedCorners)
{
   const int32_t left = 10, top = 10, right = 60, bottom = 40;
   FrameBuffer fb;
   UI_FillRoundFrame(left, top, right, bottom, 8, kInk);
   const PointSet inked = fb.inked_points();
   // Filling the rows of a set that already has no gaps changes nothing, so equality proves that
   // each row is one unbroken run.
   EXPECT_EQ(inked, row_spans(inked)); // every row one run
   for (auto [x, y] : inked)
   {
      SCOPED_TRACE("(" + std::to_string(x) + ", " + std::to_string(y) + ")");
      EXPECT_TRUE(x >= left && x <= right && y >= top && y <= bottom);
      EXPECT_TRUE(inked.count({left + right - x, y}));
      EXPECT_TRUE(inked.count({x, top + bottom - y}));
   }
   for (Point corner : {Point{left, top}, {right, top}, {left, bottom}, {right, bottom}})
      EXPECT_FALSE(inked.count(corner));
   // Columns 18 to 52 lie between the rounded corners and must be solid from top to bottom.
   for (int32_t y = top; y <= bottom; ++y)
      for (int32_t x = left + 8; x <= right - 8; ++x)
         ASSERT_TRUE(fb.inked(x, y));
   for (int32_t x = left; x <= right; ++x)
      ASSERT_TRUE(fb.inked(x, 25));

   // Takes over as drawing target, while fb keeps the first picture for the comparison of whole
   // buffers.
   FrameBuffer swapped;
   UI_FillRoundFrame(right, bottom, left, top, 8, kInk);
   EXPECT_EQ(swapped.pixels(), fb.pixels());
}

TEST_F(ShapeDrawing, BitmapTwoByOne)
{
   // Each pixel takes a full 32-bit word although the depth is 16.
   static const uint32_t words[] = {0xF800, 0x001F};
   static const UI_Bmp bmp = {words, 2, 1, 16};
   EXPECT_EQ(draw([] { UI_DrawBMP(7, 3, &bmp); }), (std::vector<Call>{{7, 3, 0xF80000}, {8, 3, 0x0000F8}}));
}

TEST_F(ShapeDrawing, BitmapConvertsRgb565AndIgnoresTheUpperHalfWord)
{
   // The 5, 6 and 5 bits move to the top of their bytes and the freed low bits stay 0, so white
   // becomes 0xF8FCF8 and not 0xFFFFFF. In 0x0821 each channel is 1, giving 0x08, 0x04 and 0x08.
   // The last two words differ only in what their upper half holds beyond the colour.
   const struct
   {
      uint32_t word;
      UI_Color colour;
   } cases[] = {
      {0x0000, 0x000000}, {0xFFFF, 0xF8FCF8},     {0x07E0, 0x00FC00},
      {0x0821, 0x080408}, {0xABCDF800, 0xF80000}, {0xFFFF0000, 0x000000},
   };
   for (const auto &c : cases)
   {
      SCOPED_TRACE(::testing::PrintToString(c.word));
      const UI_Bmp bmp = {&c.word, 1, 1, 16};
      EXPECT_EQ(draw([&] { UI_DrawBMP(0, 0, &bmp); }), (std::vector<Call>{{0, 0, c.colour}}));
   }
}

TEST_F(ShapeDrawing, BitmapIsPaintedRowByRow)
{
   // Small values land in the blue channel, shifted left by three, so word 1 shows up as 0x08 and
   // word 6 as 0x30. This makes the order of the calls visible in their colours.
   static const uint32_t words[] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006};
   static const UI_Bmp bmp = {words, 3, 2, 16};
   EXPECT_EQ(
      draw([] { UI_DrawBMP(-1, 239, &bmp); }),
      (std::vector<Call>{
         {-1, 239, 0x08}, {0, 239, 0x10}, {1, 239, 0x18}, {-1, 240, 0x20}, {0, 240, 0x28}, {1, 240, 0x30}}));
}

// Nothing is clipped: points off the screen reach the callback unchanged.
TEST_F(ShapeDrawing, ShapesPartlyOffScreenReachTheCallbackUnclipped)
{
   // The centre is at x 325, so with radius 20 the outline reaches from 305, on the screen, to
   // 345, beyond it.
   const PointSet circle = points([] { UI_DrawCircle(kWidth + 5, 120, 20, kInk); });
   EXPECT_TRUE(circle.count({kWidth + 25, 120}));
   EXPECT_TRUE(circle.count({kWidth - 15, 120}));

   FrameBuffer fb;
   // The fixture connected the recorder; this second UI_Init sends the pixels to the frame buffer
   // instead.
   UI_Init(&ctx, FrameBuffer::set_pixel, kWidth, kHeight);
   UI_FillCircle(kWidth + 5, 120, 20, kInk);
   EXPECT_GT(fb.discarded(), 0);
   EXPECT_TRUE(fb.inked(kWidth - 15, 120));
   // The last column of the screen, 6 left of and 10 above the centre, lies well inside radius 20
   // and must be filled.
   EXPECT_TRUE(fb.inked(kWidth - 1, 110));
}

// Near the end of the coordinate range a shape's far side has no int32 to
// name it: those points are dropped instead of wrapping round to the other
// end of the range, and lines are cut where the range ends.
TEST_F(ShapeDrawing, PointsBeyondTheCoordinateRangeAreDroppedNotWrapped)
{
   // Leaves room for only two columns right of the centre: offsets up to 2 can be expressed, 3 to
   // 5 cannot.
   const int32_t x0 = kMax - 2;
   std::vector<Call> expected;
   // The expected calls are those of an ordinary circle, moved to x0 and filtered. The sum is
   // formed in 64 bits because it would overflow an int32 for the very points to be left out.
   for (const Call &c : draw([] { UI_DrawCircle(100, 100, 5, kInk); }))
      if (int64_t{x0} + (c.x - 100) <= kMax)
         expected.push_back({x0 + (c.x - 100), c.y, kInk});
   EXPECT_EQ(draw([&] { UI_DrawCircle(x0, 100, 5, kInk); }), expected);

   static const uint32_t words[] = {0xF800, 0x001F};
   static const UI_Bmp bmp = {words, 2, 1, 16};
   // The second pixel would need x kMax + 1, so only the first is drawn.
   EXPECT_EQ(draw([] { UI_DrawBMP(kMax, kMax, &bmp); }), (std::vector<Call>{{kMax, kMax, 0xF80000}}));

   UI_DriverRegister(UI_ACCEL_LINE, reinterpret_cast<UI_DriverFunction>(record_line));
   lines.clear();
   UI_FillCircle(100, kMax - 1, 4, kInk);
   ASSERT_FALSE(lines.empty());
   // The column should run from kMax - 5 to kMax + 3 and is cut at kMax.
   EXPECT_EQ(lines.front(), (Line{100, kMax - 5, 100, kMax}));
   // An end that wrapped round would be a large negative number, far below y1.
   for (const Line &l : lines)
      EXPECT_GE(l.y2, l.y1) << ::testing::PrintToString(l);

   lines.clear();
   pixel_calls().clear();
   // Both sides lie at kMax, so the right corner centres are at kMax - 50 and their arcs reach no
   // further left than kMax - 100. A wrapped coordinate would be negative and fail the bounds
   // below, which apply to lines and pixels separately.
   UI_DrawRoundFrame(kMax, 0, kMax, 100, 50, kInk);
   for (const Line &l : lines)
   {
      SCOPED_TRACE(::testing::PrintToString(l));
      EXPECT_GE(std::min(l.x1, l.x2), kMax - 50);
   }
   for (const Call &c : pixel_calls())
      EXPECT_GE(c.x, kMax - 100) << c;
}

} // namespace
