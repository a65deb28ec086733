#ifndef KOVRA_HOST_WINDOW_PRESENTER_H
#define KOVRA_HOST_WINDOW_PRESENTER_H

// How the window module puts a picture on screen: letterboxed at the
// largest whole-number scale that fits the window, black around it. Two
// ways: a GPU renderer (SDL's accelerated renderer, a streaming texture
// scaled by the GPU), or the window surface, which the host scales into
// itself and sends to the display in one band of rows, from the first
// that changed to the last. A software OpenGL renderer (Mesa's llvmpipe) costs a core's
// quarter at 60 pictures a second; the surface costs what its changed
// pixels cost.

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace kovra_host {

class Presenter
{
public:
   virtual ~Presenter() = default;
   // Shows a packed XRGB8888 picture of width by height pixels.
   virtual void present(const uint32_t *pixels, unsigned width, unsigned height) = 0;
   // Shows the last picture again, whole: the window was exposed, resized
   // or went full screen.
   virtual void repaint() = 0;
   // What draws: "the GPU (OpenGL: Mesa Intel(R) UHD Graphics)", "the
   // window surface".
   virtual std::string name() const = 0;
   // Pictures sent to the display so far.
   uint64_t presents() const { return presents_; }

protected:
   uint64_t presents_ = 0;
};

// SDL's renderer on the GPU. With require_hardware, only one that draws in
// hardware: nothing, with why set, for none or a software one (llvmpipe,
// softpipe, swrast).
[[nodiscard]] std::unique_ptr<Presenter> gpu_presenter(SDL_Window *window, bool require_hardware,
                                                       std::string &why);

// The window surface. Nothing, with why set, when the window has none.
[[nodiscard]] std::unique_ptr<Presenter> surface_presenter(SDL_Window *window, std::string &why);

// Whether this machine may have a GPU to draw with: a DRM render node this
// user may open. Without one OpenGL is software, and not tried.
[[nodiscard]] bool gpu_render_node_present(std::string &why);

} // namespace kovra_host

#endif
