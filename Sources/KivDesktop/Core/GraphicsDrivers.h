#pragma once

namespace kiv::desktop {

// Keeps the GL drivers the process has loaded (Mesa's DRI drivers) mapped
// until it ends. Mesa unloads its driver when the application closes its
// display, and whatever the driver still held for the process's lifetime
// then shows up to a leak checker as allocations of a module that is gone,
// which no suppression can name; a driver that stays loaded keeps its name
// and its globals, which still reach most of what it holds. Call it while
// the application object exists, before it goes.
void keepGraphicsDriversLoaded();

// Caps llvmpipe, Mesa's software rasteriser, at four threads (it starts one
// a processor) unless LP_NUM_THREADS names a number. Call it before the
// application object exists, whose OpenGL share context opens the driver;
// `chooseRenderLoop` takes the variable away again.
void capSoftwareRasteriserThreads();

// Chooses how Qt Quick draws its windows, so call it once the application
// object exists and before the first window does. On a software rasteriser
// (llvmpipe, softpipe, swrast), or where no OpenGL context can be made,
// every window is drawn on the main thread (Qt Quick's basic render loop):
// Mesa's software drivers end the process when the render threads of
// several windows draw and swap at once. A QSG_RENDER_LOOP the user set
// stands, and a hardware renderer keeps Qt Quick's own choice. On a software
// rasteriser every window is also drawn without a depth or stencil buffer
// (unless QSG_NO_DEPTH_BUFFER or QSG_NO_STENCIL_BUFFER names a choice), and
// Chromium composites the web pages in software (compositePagesInSoftware).
// There Qt Quick's texture atlas is also asked to be 1024 x 512 until
// `releaseAtlasSize` (a size the user set stands). With OpenGL every Qt
// Quick window is made with an alpha channel, which a translucent window
// needs when one context draws them all.
void chooseRenderLoop();

// Takes the atlas size chooseRenderLoop asked for away again, so that no
// process this one starts inherits it: call it once the first window has
// drawn, which makes the atlas.
void releaseAtlasSize();

} // namespace kiv::desktop
