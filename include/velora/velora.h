/* Velora upgrade engine: the C interface.
 *
 * The same engine as the functions of velora/upgrade.h, exported from the same library
 * (libvelora_upgrade.so, velora_upgrade.dll) under plain C names, for C programs and for
 * languages that call C (Python's ctypes among them).
 *
 *   velora_run* run = NULL;
 *   if (velora_open("sim:image1=flash.img", "firmware.bin", on_event, self, &run) == VELORA_OK) {
 *     if (velora_check(run) == VELORA_OK && velora_start(run) == VELORA_OK) {
 *       velora_wait(run, VELORA_WAIT_FOREVER);  // on_event(self, VELORA_EVENT_PROGRESS, 15) ...
 *       velora_outcome outcome;
 *       velora_outcome_of(run, &outcome);       // outcome.event == VELORA_EVENT_OK
 *     }
 *     velora_close(run);
 *   }
 *
 * Conventions
 * - Every function uses the C calling convention (__cdecl on 32-bit Windows), and so must the
 *   event callback. The names are exported undecorated.
 * - Functions return VELORA_OK (0) or a negative VELORA_ERR_ code, unless noted. A failing
 *   function writes none of its out arguments, except that text buffers are emptied (below).
 * - Paths are NUL-terminated UTF-8. A path must be shorter than 260 UTF-16 units.
 * - Texts are copied into a caller's buffer of `size` bytes, always NUL-terminated. When the
 *   text with its NUL does not fit, the function returns VELORA_ERR_BUFFER_TOO_SMALL and the
 *   buffer, when size > 0, holds the empty text: a text is never cut short. `needed`, when not
 *   NULL, receives the size the text needs (its length + 1) on success and on
 *   VELORA_ERR_BUFFER_TOO_SMALL, so a caller may ask with (NULL, 0, &needed) first.
 * - No function throws, aborts or prints. Memory is the library's: what an open or list
 *   function hands out is freed by the matching close or free function, and by nothing else.
 *
 * Threads and lifetimes of a run handle
 * - velora_open creates a handle; velora_close ends it, and nothing may use it afterwards. One
 *   thread at a time may use a handle, except velora_percent, which any thread may call while
 *   the handle is open, and velora_close, which any thread may call once.
 * - velora_start runs the upgrade on a thread of the library's own. Its events reach the
 *   callback on that thread, one at a time, and the run waits until the callback returns:
 *   zero or more VELORA_EVENT_PROGRESS events, then exactly one final event.
 * - The run's record (velora_outcome_of, velora_message, velora_reason) is complete when the
 *   final event is delivered; it may be read inside that callback, or on any thread once
 *   velora_wait has returned VELORA_OK.
 * - velora_close may be called at any time, also during a run and inside the callback. It
 *   returns once no callback of the handle is running (at once when called inside one), and
 *   the callback is never called again: after it returns, `user` may be freed. A run still
 *   going continues to its end without a receiver, and the library frees it then.
 * - While a run goes on, the handle's other functions answer VELORA_ERR_BUSY (velora_percent
 *   and velora_wait excepted): the device belongs to the run.
 * - Device lists are plain data: any thread may read one; free each once.
 * - A watch is used by one thread at a time, except velora_watch_wake (any thread, while the
 *   watch is open).
 */
#ifndef VELORA_VELORA_H
#define VELORA_VELORA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VELORA_UPGRADE_STATIC)
#define VELORA_C_API
#elif defined(VELORA_UPGRADE_BUILD)
#define VELORA_C_API __declspec(dllexport)
#else
#define VELORA_C_API __declspec(dllimport)
#endif
#define VELORA_CDECL __cdecl
#else
#define VELORA_C_API __attribute__((visibility("default")))
#define VELORA_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define VELORA_OK 0
#define VELORA_WOKEN 1                   /* velora_watch_wait: velora_watch_wake ended it */
#define VELORA_ERR_ARGUMENT (-1)         /* a NULL handle or pointer, an unknown field */
#define VELORA_ERR_PATH (-2)             /* a path is not UTF-8, or 260 UTF-16 units or longer */
#define VELORA_ERR_NO_MEMORY (-3)        /* no memory left */
#define VELORA_ERR_BUFFER_TOO_SMALL (-4) /* the text does not fit: see `needed` */
#define VELORA_ERR_BUSY (-5)             /* a run is going on through this handle */
#define VELORA_ERR_NO_RUN (-6)           /* no run has ended through this handle yet */
#define VELORA_ERR_TIMEOUT (-7)          /* the time given passed first */
#define VELORA_ERR_INVALID_PACKAGE (-8)  /* velora_check: the package is not valid */
#define VELORA_ERR_DEVICE (-9)           /* an identity query: the device did not answer */
#define VELORA_ERR_THREAD (-10)          /* no thread could be started */
#define VELORA_ERR_DISCOVERY (-11)       /* the present devices cannot be listed */
#define VELORA_ERR_UNSUPPORTED (-12)     /* this system gives no word of arrivals and removals */
#define VELORA_ERR_INDEX (-13)           /* no device of that index in the list */

/* Events of a run (the `event` argument of the callback). */
#define VELORA_EVENT_OK 256           /* final: every section written and verified */
#define VELORA_EVENT_PROGRESS 257     /* value: progress in percent */
#define VELORA_EVENT_FILE_ERROR 258   /* final: package missing, malformed or for another product */
#define VELORA_EVENT_DEVICE_ERROR 259 /* final: the device did not open */
#define VELORA_EVENT_ERASE_ERROR 260  /* final: an erase failed */
#define VELORA_EVENT_WRITE_ERROR 261  /* final: a write or its verification failed */

/* Where a run ended (velora_outcome.stage). */
#define VELORA_STAGE_FINISHED 0         /* every section written and verified */
#define VELORA_STAGE_PACKAGE 1          /* the package cannot be read or flashed as it is */
#define VELORA_STAGE_OPEN 2             /* the device did not open */
#define VELORA_STAGE_PRODUCT_QUERY 3    /* the product request failed */
#define VELORA_STAGE_PRODUCT_MISMATCH 4 /* the device is another product */
#define VELORA_STAGE_CAPABILITY 5       /* a request the package needs cannot be carried */
#define VELORA_STAGE_ERASE 6            /* an erase request failed */
#define VELORA_STAGE_WRITE 7            /* a write request failed */
#define VELORA_STAGE_STATUS 8           /* the device did not confirm a written block */
#define VELORA_STAGE_PACKAGE_CHANGED 9  /* the file changed while the run read it */

/* What the transport met, when it was the cause (velora_outcome.fault). */
#define VELORA_FAULT_NONE 0
#define VELORA_FAULT_STALLED 1
#define VELORA_FAULT_TIMED_OUT 2
#define VELORA_FAULT_REMOVED 3
#define VELORA_FAULT_WRONG_LENGTH 4
#define VELORA_FAULT_NO_PERMISSION 5
#define VELORA_FAULT_NOT_FOUND 6
#define VELORA_FAULT_IN_USE 7
#define VELORA_FAULT_BAD_PATH 8
#define VELORA_FAULT_INDEX_NOT_INTERFACE 9
#define VELORA_FAULT_TOO_LARGE 10
#define VELORA_FAULT_OTHER 11

/* velora_product_type */
#define VELORA_PRODUCT_UNKNOWN 0
#define VELORA_PRODUCT_KNOWN 1 /* the device reports product 0xAABB0011 */

/* Buffers that always hold the device's identity texts. */
#define VELORA_INFO_SIZE 32
#define VELORA_INFO8_SIZE 8

/* A timeout of velora_wait and velora_watch_wait that never passes. */
#define VELORA_WAIT_FOREVER (-1)

/* Receives each event of a run on the run's thread. */
typedef void(VELORA_CDECL* velora_event_callback)(void* user, int32_t event, int32_t value);

typedef struct velora_run velora_run;
typedef struct velora_device_list velora_device_list;
typedef struct velora_watch velora_watch;

/* What the last run through a handle did. Fields that do not apply are 0. */
typedef struct velora_outcome {
  int32_t event; /* the final event, VELORA_EVENT_OK or one of the four errors */
  int32_t stage; /* VELORA_STAGE_ */
  int32_t fault; /* VELORA_FAULT_ */
  int32_t has_section;
  uint32_t section; /* the section concerned, in file order, when has_section is 1 */
  uint32_t address; /* of the erase or write request concerned */
  uint32_t package_product;
  int32_t has_device_product;
  uint32_t device_product; /* the product the device reported, when has_device_product is 1 */
  int32_t sha256_complete; /* 1 when sha256 covers every byte of the package file */
  uint8_t sha256[32];      /* SHA-256 of the package bytes the run read and sent */
  uint64_t bytes_written;  /* data bytes the device confirmed */
  uint64_t milliseconds;   /* from velora_start to the final event */
} velora_outcome;

/* A short English text for a result code ("the buffer is too small"); never NULL. */
VELORA_C_API const char* VELORA_CDECL velora_result_text(int32_t result);

/* --- Runs ----------------------------------------------------------------------------- */

/* Creates a handle for the device `device_path` (as listed, e.g. "usb:1-4.2:0" or a "sim:"
 * path) and the package `package_path`; either may be NULL. Touches neither device nor file.
 * `callback` may be NULL. On success *run receives the handle. */
VELORA_C_API int32_t VELORA_CDECL velora_open(const char* device_path, const char* package_path,
                                              velora_event_callback callback, void* user,
                                              velora_run** run);
/* Ends a handle (see the thread rules above); NULL is ignored. */
VELORA_C_API void VELORA_CDECL velora_close(velora_run* run);

/* VELORA_OK when the package is structurally valid, VELORA_ERR_INVALID_PACKAGE when not.
 * velora_check_reason then says why in one sentence ("" after a valid check). */
VELORA_C_API int32_t VELORA_CDECL velora_check(velora_run* run);
VELORA_C_API int32_t VELORA_CDECL velora_check_reason(velora_run* run, char* text, size_t size,
                                                      size_t* needed);

/* Starts a run on a thread of its own. VELORA_ERR_BUSY while a run is going on. */
VELORA_C_API int32_t VELORA_CDECL velora_start(velora_run* run);
/* The last progress value (0 to 100); 0 before the first run; kept after the run. Any thread. */
VELORA_C_API int32_t VELORA_CDECL velora_percent(velora_run* run, int32_t* percent);
/* Waits until the run has delivered its final event: VELORA_OK, VELORA_ERR_TIMEOUT after
 * `timeout_ms` (VELORA_WAIT_FOREVER: no limit), VELORA_ERR_NO_RUN when none was started.
 * Inside the callback it answers VELORA_ERR_BUSY instead of waiting for itself. */
VELORA_C_API int32_t VELORA_CDECL velora_wait(velora_run* run, int32_t timeout_ms);

/* The record of the last run that ended; VELORA_ERR_NO_RUN before one has. */
VELORA_C_API int32_t VELORA_CDECL velora_outcome_of(velora_run* run, velora_outcome* outcome);
/* The final event's message as the Windows program shows it ("upgrade ok", "erase flash fail!"). */
VELORA_C_API int32_t VELORA_CDECL velora_message(velora_run* run, char* text, size_t size,
                                                 size_t* needed);
/* Why the run ended as it did, in one sentence. */
VELORA_C_API int32_t VELORA_CDECL velora_reason(velora_run* run, char* text, size_t size,
                                                size_t* needed);

/* Identity queries: each opens the device, asks once and closes it; VELORA_ERR_DEVICE when
 * the device did not open or answer. Texts are the device's bytes, at most 31 (info, app)
 * and 7 (info8) long: buffers of VELORA_INFO_SIZE and VELORA_INFO8_SIZE always fit. */
VELORA_C_API int32_t VELORA_CDECL velora_product_type(velora_run* run, int32_t* type);
VELORA_C_API int32_t VELORA_CDECL velora_device_info(velora_run* run, char* info, size_t info_size,
                                                     char* info8, size_t info8_size);
VELORA_C_API int32_t VELORA_CDECL velora_app_info(velora_run* run, char* app, size_t app_size,
                                                  uint32_t* odm);

/* --- Devices -------------------------------------------------------------------------- */

/* Texts of a listed device (velora_device_text). */
#define VELORA_DEVICE_PATH 0         /* what velora_open takes */
#define VELORA_DEVICE_DESCRIPTION 1  /* empty when unknown */
#define VELORA_DEVICE_MANUFACTURER 2 /* USB string descriptors, empty when unreadable */
#define VELORA_DEVICE_PRODUCT 3
#define VELORA_DEVICE_SERIAL 4
#define VELORA_DEVICE_PORT 5 /* "1-4.2": bus and port chain, empty when unknown */

/* The bootloader devices present now, in the order the system reports them. Simulated ones
 * when the environment variable VELORA_SIM_DEVICES is set (see the README). */
VELORA_C_API int32_t VELORA_CDECL velora_list_devices(velora_device_list** list);
/* Devices in a list; 0 for NULL. */
VELORA_C_API size_t VELORA_CDECL velora_device_count(const velora_device_list* list);
VELORA_C_API int32_t VELORA_CDECL velora_device_text(const velora_device_list* list, size_t index,
                                                     int32_t field, char* text, size_t size,
                                                     size_t* needed);
/* The USB vendor and product id; 0 when unknown. */
VELORA_C_API int32_t VELORA_CDECL velora_device_usb_id(const velora_device_list* list, size_t index,
                                                       uint16_t* vid, uint16_t* pid);
/* NULL is ignored. */
VELORA_C_API void VELORA_CDECL velora_free_device_list(velora_device_list* list);

/* A watch lists devices and waits for arrivals and removals. */
VELORA_C_API int32_t VELORA_CDECL velora_watch_open(velora_watch** watch);
VELORA_C_API int32_t VELORA_CDECL velora_watch_list(velora_watch* watch, velora_device_list** list);
/* Blocks until a device may have arrived or left (VELORA_OK: list again and compare),
 * `timeout_ms` passed (VELORA_ERR_TIMEOUT), velora_watch_wake was called (VELORA_WOKEN), or
 * answers VELORA_ERR_UNSUPPORTED at once where the system gives no such word. */
VELORA_C_API int32_t VELORA_CDECL velora_watch_wait(velora_watch* watch, int32_t timeout_ms);
/* Ends a wait in progress, or the next one. Any thread, while the watch is open. */
VELORA_C_API int32_t VELORA_CDECL velora_watch_wake(velora_watch* watch);
/* No wait may be in progress. NULL is ignored. */
VELORA_C_API void VELORA_CDECL velora_watch_close(velora_watch* watch);

#ifdef __cplusplus
}
#endif

#endif /* VELORA_VELORA_H */
