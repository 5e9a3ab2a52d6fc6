/*
 * The boundary between a Kiv module library and the module host that runs
 * it in a process of its own.
 *
 * A module exports `kiv_module_main` (or the entry point the application
 * names) and, optionally, the other `kiv_module_*` functions below. The host
 * calls them one at a time on one background thread, never on the main
 * thread: first the entry point (until it returns 0 nothing else is called),
 * then the attach function, then channel, input and render-size calls in the
 * order their messages arrived.
 *
 * Conventions: 0 means success; texts are NUL-terminated UTF-8; a buffer a
 * module hands back (`outBytes`, `errMsg`) comes from malloc and the host
 * releases it with free; everything the host passes in is valid only during
 * the call. Host callbacks may be called from any thread; they copy what they
 * are given before they return.
 */
#ifndef KIV_MODULE_H
#define KIV_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KIV_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define KIV_MODULE_EXPORT
#endif

/* Shared surfaces. A module's pixels travel by name: a POSIX shared-memory
 * object "/" + name, where name is "kiv.surface.<pid>.<ns>.<n>" (the
 * publisher's process id, nanoseconds since 1970 and a per-process counter
 * from 1; at most KIV_SURFACE_NAME_MAX characters). The object is created
 * with O_CREAT|O_EXCL and mode 0600 and holds a KivSurfaceHeader followed by
 * `height` rows of `stride` bytes, BGRA in memory (0xAARRGGBB as a
 * little-endian 32-bit value). The name in `surfaceFrame` has no slash. The
 * application unlinks the names of a host that has ended. */
#define KIV_SURFACE_MAGIC 0x5356494Bu /* "KIVS" in memory */
#define KIV_SURFACE_FORMAT_BGRA 0x42475241u
#define KIV_SURFACE_NAME_PREFIX "kiv.surface."
#define KIV_SURFACE_NAME_MAX 64

typedef struct KivSurfaceHeader {
    uint32_t magic;
    uint32_t width;
    uint32_t height;
    uint32_t stride; /* bytes per row, at least width * 4 */
    uint32_t format;
    uint32_t reserved;
    uint64_t generation;
    uint8_t padding[32];
} KivSurfaceHeader; /* 64 bytes */

/* Results of the host callbacks. */
enum {
    KIV_MODHOST_POST_SENT = 0,
    KIV_MODHOST_POST_NO_CONNECTION = -1,
    KIV_MODHOST_POST_NOT_ENCODABLE = -2, /* over the frame cap, or a non-finite scale */
    KIV_MODHOST_POST_WRITE_FAILED = -3,
};

/* A new frame is ready in the shared surface published under `surfaceName`;
 * `generation` grows with every frame. */
typedef int32_t (*KivModPostSurfaceFrameFn)(const char* surfaceName, int32_t widthPx, int32_t heightPx,
    double scaleFactor, uint64_t generation);
/* An unsolicited event; `payload` may be null, then no bytes are sent. */
typedef int32_t (*KivModPostEventFn)(const char* channel, const uint8_t* payload, int32_t payloadLen);
typedef int32_t (*KivModPostLogFn)(const char* level, const char* message);
/* The module renders into a remote layer context with this identifier. */
typedef int32_t (*KivModPostLayerHostContextFn)(uint32_t contextId, int32_t widthPx, int32_t heightPx,
    double scaleFactor);

/* Exported by a module. */
typedef int32_t (*KivModuleMainFn)(void);
/* On success: return 0 and, for a non-empty reply, store a malloc'd buffer of
 * exactly its length through `outBytes` and the length through `outLen`
 * (an empty reply: 0 and null). On failure: return non-zero and store a
 * malloc'd NUL-terminated message through `errMsg`. Store only through
 * out-pointers that are not null. `payload` may be null when `payloadLen`
 * is 0. */
typedef int32_t (*KivModuleInvokeChannelFn)(const char* channel, const uint8_t* payload, int32_t payloadLen,
    uint8_t** outBytes, int32_t* outLen, char** errMsg);
/* `bytes` holds the JSON object of one input event, not NUL-terminated. */
typedef void (*KivModuleInputEventFn)(const uint8_t* bytes, int32_t len);
typedef void (*KivModuleRenderSizeFn)(int32_t widthPx, int32_t heightPx, double scaleFactor);
typedef void (*KivModuleAttachHostCallbacksFn)(KivModPostSurfaceFrameFn postSurfaceFrame,
    KivModPostEventFn postEvent, KivModPostLogFn postLog);
typedef void (*KivModuleAttachHostCallbacksV2Fn)(KivModPostSurfaceFrameFn postSurfaceFrame,
    KivModPostEventFn postEvent, KivModPostLogFn postLog, KivModPostLayerHostContextFn postLayerHostContext);

KIV_MODULE_EXPORT int32_t kiv_module_main(void);
KIV_MODULE_EXPORT int32_t kiv_module_invoke_channel(const char* channel, const uint8_t* payload, int32_t payloadLen,
    uint8_t** outBytes, int32_t* outLen, char** errMsg);
KIV_MODULE_EXPORT void kiv_module_input_event(const uint8_t* bytes, int32_t len);
KIV_MODULE_EXPORT void kiv_module_render_size(int32_t widthPx, int32_t heightPx, double scaleFactor);
KIV_MODULE_EXPORT void kiv_module_attach_host_callbacks(KivModPostSurfaceFrameFn postSurfaceFrame,
    KivModPostEventFn postEvent, KivModPostLogFn postLog);
KIV_MODULE_EXPORT void kiv_module_attach_host_callbacks_v2(KivModPostSurfaceFrameFn postSurfaceFrame,
    KivModPostEventFn postEvent, KivModPostLogFn postLog, KivModPostLayerHostContextFn postLayerHostContext);

/* Exported by the module host. */
KIV_MODULE_EXPORT int32_t kiv_modhost_post_surface_frame(const char* surfaceName, int32_t widthPx, int32_t heightPx,
    double scaleFactor, uint64_t generation);
KIV_MODULE_EXPORT int32_t kiv_modhost_post_event(const char* channel, const uint8_t* payload, int32_t payloadLen);
KIV_MODULE_EXPORT int32_t kiv_modhost_post_log(const char* level, const char* message);
KIV_MODULE_EXPORT int32_t kiv_modhost_post_layer_host_context(uint32_t contextId, int32_t widthPx, int32_t heightPx,
    double scaleFactor);

#ifdef __cplusplus
}
#endif

#endif
