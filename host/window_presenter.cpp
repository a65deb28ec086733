// The two ways the window puts a picture on screen.

#include "window_presenter.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <SDL.h>

namespace kovra_host {

namespace {

// The picture's place in a window: the largest whole-number scale that
// fits (at least 1), centred.
struct Layout
{
   int scale = 1;
   // Window coordinates of the scaled picture's top left corner; negative when the picture is
   // larger than the window, so that equal parts are cut from both sides.
   int x = 0;
   int y = 0;
};

// Divides by width and height, so both must be above zero. For a 320x240 picture, a 1000x700
// window gives min(3, 2) = 2 and the corner (180, 110); a 200-pixel-wide window gives scale 1 and
// x = -60.
Layout layout_of(int window_width, int window_height, unsigned width, unsigned height)
{
   Layout l;
   l.scale = std::max(1, std::min(window_width / int(width), window_height / int(height)));
   l.x = (window_width - int(width) * l.scale) / 2;
   l.y = (window_height - int(height) * l.scale) / 2;
   return l;
}

// Leaves scaling to SDL's renderer and keeps the last frame in a texture, so a repaint needs no
// pixels from the caller. It owns the renderer it is given.
class GpuPresenter final : public Presenter
{
public:
   GpuPresenter(SDL_Renderer *renderer, std::string name) : renderer_(renderer), name_(std::move(name))
   {
      // Whole-number scales, letterboxed: the picture keeps its shape.
      SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
   }
   ~GpuPresenter() override
   {
      // The texture has to go first: destroying the renderer frees its textures too and would
      // leave this pointer dangling.
      if (texture_)
         SDL_DestroyTexture(texture_);
      SDL_DestroyRenderer(renderer_);
   }

   void present(const uint32_t *pixels, unsigned width, unsigned height) override
   {
      // After a failed resize the texture is null, so the next frame tries again.
      if (!texture_ || width != width_ || height != height_)
         resize(width, height);
      if (!texture_)
         return;
      // The pitch is exactly width * 4, so the caller's rows must be packed without padding.
      SDL_UpdateTexture(texture_, nullptr, pixels, int(width * 4));
      repaint();
   }

   void repaint() override
   {
      // The back buffer's contents are not dependable after a present, so the bars round the
      // picture are cleared each time as well.
      SDL_RenderClear(renderer_);
      if (texture_)
         SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_RenderPresent(renderer_);
      presents_++;
   }

   std::string name() const override { return name_; }

private:
   void resize(unsigned width, unsigned height)
   {
      if (texture_)
         SDL_DestroyTexture(texture_);
      // SDL's RGB888 is 32 bits a pixel with the top byte unused, which matches the uint32_t
      // pixels.
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, int(width),
                                   int(height));
      width_ = texture_ ? width : 0;
      height_ = texture_ ? height : 0;
      if (!texture_)
      {
         std::fprintf(stderr, "kovra-host: cannot show a %ux%u frame: %s\n", width, height, SDL_GetError());
         return;
      }
      // With the logical size equal to the picture's, the copy without rectangles in repaint()
      // fills just the picture's area, and SDL scales and centres it.
      SDL_RenderSetLogicalSize(renderer_, int(width), int(height));
   }

   SDL_Renderer *renderer_;
   std::string name_;
   SDL_Texture *texture_ = nullptr;
   unsigned width_ = 0;
   unsigned height_ = 0;
};

// Scales the picture into the window surface itself and sends the display
// only the rows from the first to the last that changed since the last
// picture.
class SurfacePresenter final : public Presenter
{
public:
   explicit SurfacePresenter(SDL_Window *window) : window_(window) {}

   void present(const uint32_t *pixels, unsigned width, unsigned height) override
   {
      SDL_Surface *surface = SDL_GetWindowSurface(window_);
      if (!surface || width == 0 || height == 0)
         return;
      // Comparing rows is only valid while the surface still holds the last picture at the same
      // scale and place. A new frame size, another surface or a resized one breaks that, as does a
      // pending repaint.
      const bool whole = whole_ || width != width_ || height != height_ || surface != surface_ ||
                         surface->w != surface_width_ || surface->h != surface_height_;
      unsigned first = 0;
      unsigned last = height - 1;
      if (whole)
         shown_.assign(pixels, pixels + size_t(width) * height);
      else
      {
         // The rows that differ from the picture on screen, of the same size.
         const size_t row = size_t(width) * 4;
         while (first < height &&
                std::memcmp(pixels + size_t(first) * width, shown_.data() + size_t(first) * width, row) == 0)
            first++;
         // Leaves before draw(), so an unchanged picture is not counted in presents_ either.
         if (first == height)
            return; // the same picture again: nothing to send
         // Row first is known to differ, so this stops there at the latest. If only rows 10 and 20
         // changed, first is 10 and last is 20, and the rows between are sent along.
         while (last > first &&
                std::memcmp(pixels + size_t(last) * width, shown_.data() + size_t(last) * width, row) == 0)
            last--;
         std::copy(pixels + size_t(first) * width, pixels + size_t(last + 1) * width,
                   shown_.begin() + ptrdiff_t(first) * width);
      }
      // Set before draw(), which takes the picture's size from these members.
      width_ = width;
      height_ = height;
      draw(surface, whole, first, last);
   }

   void repaint() override
   {
      // Stays set if no surface can be had now, so that the next present() draws everything.
      whole_ = true;
      // Before the first picture shown_ is empty and height_ is 0, and height_ - 1 would wrap
      // round.
      if (SDL_Surface *surface = SDL_GetWindowSurface(window_); surface && !shown_.empty())
         draw(surface, true, 0, height_ - 1);
   }

   std::string name() const override { return "the window surface"; }

private:
   // Rows first to last of the picture, scaled into the surface, and sent.
   void draw(SDL_Surface *surface, bool whole, unsigned first, unsigned last)
   {
      surface_ = surface;
      surface_width_ = surface->w;
      surface_height_ = surface->h;
      whole_ = false;
      const Layout l = layout_of(surface->w, surface->h, width_, height_);
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
         return;
      if (whole)
         SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      // The picture's columns that fall inside the window, once scaled.
      const int left = std::max(0, -l.x);
      // left and right count scaled columns from the picture's own left edge. A 320-wide picture
      // at scale 1 in a 200-wide window has l.x = -60, so left is 60, right is 260 and 200 columns
      // are copied, starting at window column 0.
      const int right = std::min(int(width_) * l.scale, surface->w - l.x);
      const bool xrgb = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                        surface->format->Gmask == 0xFF00 && surface->format->Bmask == 0xFF;
      // Where the surface has an alpha channel its bits are set to opaque, since the source's top
      // byte carries no alpha.
      const uint32_t alpha = xrgb ? surface->format->Amask : 0;
      scaled_.resize(size_t(width_) * size_t(l.scale));
      // Taken after the resize, which may move the buffer.
      const uint32_t *visible = scaled_.data() + left;
      const size_t count = size_t(std::max(0, right - left));
      // Starts as an empty range (bottom above top), so nothing is sent when no row lands inside
      // the window.
      int top = surface->h;
      int bottom = -1;
      for (unsigned y = first; y <= last && count > 0; y++)
      {
         const uint32_t *source = shown_.data() + size_t(y) * width_;
         uint32_t *out = scaled_.data();
         for (unsigned x = 0; x < width_; x++)
            out = std::fill_n(out, l.scale, source[x] | alpha);
         // The row is widened once and then copied to scale window rows: at scale 2 with l.y =
         // 110, picture row 10 fills rows 130 and 131.
         for (int dy = 0; dy < l.scale; dy++)
         {
            const int row = l.y + int(y) * l.scale + dy;
            if (row < 0 || row >= surface->h)
               continue;
            auto *line = static_cast<uint8_t *>(surface->pixels) + size_t(row) * size_t(surface->pitch) +
                         size_t(l.x + left) * surface->format->BytesPerPixel;
            if (xrgb)
               std::memcpy(line, visible, count * 4);
            else
               SDL_ConvertPixels(int(count), 1, SDL_PIXELFORMAT_RGB888, visible, int(count * 4),
                                 surface->format->format, line, surface->pitch);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
         }
      }
      if (SDL_MUSTLOCK(surface))
         SDL_UnlockSurface(surface);
      if (whole)
         SDL_UpdateWindowSurface(window_);
      else if (bottom >= top)
      {
         // Picture rows 10 to 20 at scale 2 with l.y = 110 give top 130 and bottom 151, a strip 22
         // rows high.
         const SDL_Rect changed{l.x + left, top, right - left, bottom - top + 1};
         SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
      }
      presents_++;
   }

   SDL_Window *window_;
   std::vector<uint32_t> shown_; // the picture on screen, packed
   unsigned width_ = 0;
   unsigned height_ = 0;
   std::vector<uint32_t> scaled_; // one row, scaled
   // Only compared, never dereferenced: the surface belongs to the window, and SDL may replace it.
   SDL_Surface *surface_ = nullptr;
   int surface_width_ = 0;
   int surface_height_ = 0;
   bool whole_ = true;
};

// What the OpenGL driver says it draws with, when the renderer is one.
std::string gl_renderer_name(const SDL_RendererInfo &info)
{
   const std::string_view driver = info.name ? info.name : "";
   // A prefix test, so that "opengles2" counts as well as "opengl".
   if (driver.rfind("opengl", 0) != 0)
      return "";
   using GetString = const unsigned char *(*)(unsigned);
   constexpr unsigned kGlRenderer = 0x1F01;
   // glGetString answers for the current context, so this must run once the renderer has been
   // created.
   const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
   const unsigned char *name = get ? get(kGlRenderer) : nullptr;
   return name ? reinterpret_cast<const char *>(name) : "";
}

// Case-sensitive search anywhere in the name. An empty name matches nothing, so for renderers
// other than OpenGL SDL's own flag decides.
bool software_gl(const std::string &renderer)
{
   constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swrast", "Software"};
   return std::any_of(kSoftware.begin(), kSoftware.end(),
                      [&](std::string_view s) { return renderer.find(s) != std::string::npos; });
}

} // namespace

std::unique_ptr<Presenter> gpu_presenter(SDL_Window *window, bool require_hardware, std::string &why)
{
   SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
   if (!renderer)
   {
      why = SDL_GetError();
      return nullptr;
   }
   SDL_RendererInfo info{};
   SDL_GetRendererInfo(renderer, &info);
   const std::string gl = gl_renderer_name(info);
   // SDL's flag alone is not enough: an OpenGL renderer carries it even when the driver rasterises
   // on the CPU.
   const bool hardware = (info.flags & SDL_RENDERER_ACCELERATED) && !software_gl(gl);
   if (require_hardware && !hardware)
   {
      why = "SDL's renderer draws in software (" + (gl.empty() ? std::string(info.name) : gl) + ")";
      SDL_DestroyRenderer(renderer);
      return nullptr;
   }
   std::string name = "the GPU (" + std::string(info.name ? info.name : "?");
   if (!gl.empty())
      name += ": " + gl;
   name += ")";
   // From here the presenter owns the renderer; the refusal above has to destroy it itself.
   return std::make_unique<GpuPresenter>(renderer, name);
}

std::unique_ptr<Presenter> surface_presenter(SDL_Window *window, std::string &why)
{
   // Else SDL backs the window surface with a texture of a renderer of its
   // own, OpenGL even when that is software: the surface is then no
   // cheaper than the GPU path. The display's own means (X11: shared
   // memory images) send it as it is.
   SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
   // SDL reads the hint when it first creates the window's surface, so it has to be set before
   // this call.
   if (!SDL_GetWindowSurface(window))
   {
      why = SDL_GetError();
      return nullptr;
   }
   return std::make_unique<SurfacePresenter>(window);
}

// Looks for a render node this user can open for reading and writing, without opening one. why is
// set only when the answer is false.
bool gpu_render_node_present(std::string &why)
{
   DIR *dri = ::opendir("/dev/dri");
   if (!dri)
   {
      why = "there is no /dev/dri";
      return false;
   }
   // Kept apart from usable so that why can tell a missing node from one without permission.
   bool found = false;
   bool usable = false;
   while (const dirent *entry = ::readdir(dri))
      if (std::string_view(entry->d_name).rfind("renderD", 0) == 0)
      {
         found = true;
         const std::string node = std::string("/dev/dri/") + entry->d_name;
         // One accessible node is enough; once found, later nodes are not checked.
         usable = usable || ::access(node.c_str(), R_OK | W_OK) == 0;
      }
   ::closedir(dri);
   if (!usable)
      why =
         found ? "this user may not open the GPU's render node in /dev/dri" : "/dev/dri has no render node";
   return usable;
}

} // namespace kovra_host
