/* Compiled as C: the C interface as a C program uses it. */
#include "tests/capi/CClient.h"

#include <stdio.h>
#include <string.h>

/* Drives the velora interface through a whole flash, a package check, the identity queries and a
   device listing, and hands back what each call answered for the tests to judge. During a flash,
   the user pointer leads from the callback to a client_run, and from there to the client_flash
   record that gathers the events. Each routine closes the handle or frees the list it obtained
   before it returns, so only plain values and copied texts reach the caller. */
static void VELORA_CDECL on_event(void* user, int32_t event, int32_t value) {
  client_flash* flash = (client_flash*)user;
  if (flash->event_count < CLIENT_MAX_EVENTS) {
    /* Percents and event codes share one array, and is_final tells them apart: a progress event of
       30 is stored as 30 with is_final 0. Events beyond CLIENT_MAX_EVENTS are dropped. */
    flash->events[flash->event_count] = event == VELORA_EVENT_PROGRESS ? value : event;
    flash->is_final[flash->event_count] = event != VELORA_EVENT_PROGRESS;
    ++flash->event_count;
  }
}

/* Carries both the record and the handle through the single user pointer, since the callback needs
   the handle to read the outcome. */
typedef struct client_run {
  client_flash* flash;
  velora_run* run;
} client_run;

static void VELORA_CDECL on_event_with_run(void* user, int32_t event, int32_t value) {
  client_run* self = (client_run*)user;
  on_event(self->flash, event, value);
  /* The record is complete when the final event arrives: read here, as a C caller may. */
  if (event != VELORA_EVENT_PROGRESS) {
    self->flash->outcome_in_callback_result =
        velora_outcome_of(self->run, &self->flash->outcome_in_callback);
  }
}

void client_flash_run(const char* device, const char* package, client_flash* flash) {
  client_run self;
  memset(flash, 0, sizeof *flash);
  /* Stays in place unless the final event's callback overwrites it, so a run without a final event
     can be told from one whose record was read. */
  flash->outcome_in_callback_result = VELORA_ERR_NO_RUN;
  self.flash = flash;
  self.run = NULL;
  /* self lives on this stack and the library keeps its address, so the function must not return
     before the callbacks have ended; the wait and the close below see to that. */
  flash->open_result = velora_open(device, package, on_event_with_run, &self, &self.run);
  if (flash->open_result != VELORA_OK) return;
  flash->start_result = velora_start(self.run);
  if (flash->start_result == VELORA_OK) {
    flash->wait_result = velora_wait(self.run, VELORA_WAIT_FOREVER);
    velora_percent(self.run, &flash->percent_after);
    flash->outcome_result = velora_outcome_of(self.run, &flash->outcome);
    velora_message(self.run, flash->message, sizeof flash->message, NULL);
    velora_reason(self.run, flash->reason, sizeof flash->reason, NULL);
  }
  /* Reached after a failed start too, because a successful open already produced a handle. */
  velora_close(self.run);
}

int32_t client_check(const char* package, char* reason, size_t size) {
  velora_run* run = NULL;
  int32_t result = velora_open(NULL, package, NULL, NULL, &run);
  if (result != VELORA_OK) return result;
  result = velora_check(run);
  /* Asked for whatever the verdict was, and before the close that ends the handle. Its own result
     is ignored, so the caller gets the verdict of velora_check. */
  velora_check_reason(run, reason, size, NULL);
  velora_close(run);
  return result;
}

void client_identity_query(const char* device, client_identity* identity) {
  velora_run* run = NULL;
  memset(identity, 0, sizeof *identity);
  /* Holds the result of the open first and that of the type query afterwards. When the open fails,
     the other fields stay zero from the memset. */
  identity->type_result = velora_open(device, NULL, NULL, NULL, &run);
  if (identity->type_result != VELORA_OK) return;
  identity->type_result = velora_product_type(run, &identity->type);
  identity->info_result = velora_device_info(run, identity->info, sizeof identity->info,
                                             identity->info8, sizeof identity->info8);
  identity->app_result = velora_app_info(run, identity->app, sizeof identity->app, &identity->odm);
  velora_close(run);
}

int32_t client_list(char* joined, size_t size) {
  velora_device_list* list = NULL;
  size_t i;
  size_t used = 0;
  int32_t result = velora_list_devices(&list);
  if (result != VELORA_OK) return result;
  /* Leaves an empty string when no device is present; size must therefore be at least 1. */
  joined[0] = '\0';
  for (i = 0; i < velora_device_count(list); ++i) {
    char path[256];
    char serial[128];
    size_t needed = 0;
    /* Asking for the size first, as a caller without a fixed buffer would. */
    result = velora_device_text(list, i, VELORA_DEVICE_PATH, NULL, 0, &needed);
    /* A path too long for the local buffer leaves the loop with VELORA_ERR_BUFFER_TOO_SMALL still
       in result, which is what the caller receives. */
    if (result != VELORA_ERR_BUFFER_TOO_SMALL || needed > sizeof path) break;
    result = velora_device_text(list, i, VELORA_DEVICE_PATH, path, needed, NULL);
    if (result != VELORA_OK) break;
    result = velora_device_text(list, i, VELORA_DEVICE_SERIAL, serial, sizeof serial, NULL);
    if (result != VELORA_OK) break;
    /* The 3 stands for ';', '|' and the closing NUL. With 18 characters used, a path of 36 and a
       serial of 3 need 18 + 36 + 3 + 3 = 60 bytes, and used becomes 59. */
    if (used + strlen(path) + strlen(serial) + 3 > size) {
      result = VELORA_ERR_BUFFER_TOO_SMALL;
      break;
    }
    used += (size_t)sprintf(joined + used, "%s%s|%s", i > 0 ? ";" : "", path, serial);
  }
  velora_free_device_list(list);
  return result;
}
