/* A C program's use of the C interface, compiled as C (CClient.c) and driven by the test
 * cases. Each routine does what a C caller would write, and returns what it saw. */
#ifndef VELORA_TESTS_CAPI_CCLIENT_H
#define VELORA_TESTS_CAPI_CCLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "velora/velora.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLIENT_MAX_EVENTS 256
#define CLIENT_TEXT_SIZE 512

/* One flash, from velora_open to velora_close. */
typedef struct client_flash {
  int32_t open_result;
  int32_t start_result;
  int32_t wait_result;
  int32_t outcome_result;
  int32_t events[CLIENT_MAX_EVENTS]; /* in order; progress events as their percent */
  int32_t is_final[CLIENT_MAX_EVENTS];
  size_t event_count;
  int32_t percent_after; /* velora_percent once the run ended */
  velora_outcome outcome;
  /* Read inside the final event's callback, and again after velora_wait. */
  int32_t outcome_in_callback_result;
  velora_outcome outcome_in_callback;
  char message[CLIENT_TEXT_SIZE];
  char reason[CLIENT_TEXT_SIZE];
} client_flash;

void client_flash_run(const char* device, const char* package, client_flash* flash);

/* velora_check and its reason. */
int32_t client_check(const char* package, char* reason, size_t size);

/* The three identity queries of one device. */
typedef struct client_identity {
  int32_t type_result;
  int32_t type;
  int32_t info_result;
  char info[VELORA_INFO_SIZE];
  char info8[VELORA_INFO8_SIZE];
  int32_t app_result;
  char app[VELORA_INFO_SIZE];
  uint32_t odm;
} client_identity;

void client_identity_query(const char* device, client_identity* identity);

/* The present devices: paths and serials joined by ';' ("path|serial;path|serial"). */
int32_t client_list(char* joined, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* VELORA_TESTS_CAPI_CCLIENT_H */
