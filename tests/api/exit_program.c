/* A game that installs its own file and memory callbacks, loads sounds and
 * ends by returning from main without calling TAVRIK_Free. None of its
 * callbacks may run once main has returned: by then the objects they use may
 * be gone. Exit code 3 tells the test one did. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <tavrik/tavrik.h>

static volatile int mainReturned = 0;

static void Check(void) {
  if (mainReturned) {
    static const char message[] = "caller callback run after main returned\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(3);
  }
}

static intptr_t Open(const char* name) {
  Check();
  return open(name, O_RDONLY);
}
static int32_t Seek(intptr_t handle, int32_t offset, int32_t origin) {
  Check();
  return (int32_t)lseek((int)handle, offset, origin);
}
static uint32_t Read(intptr_t handle, void* buffer, uint32_t count) {
  Check();
  ssize_t got = read((int)handle, buffer, count);
  return got < 0 ? 0u : (uint32_t)got;
}
static void Close(intptr_t handle) {
  Check();
  close((int)handle);
}
static void* Alloc(uint32_t count) {
  Check();
  return count == 0 ? NULL : calloc(1, count);
}
static void Free(void* block) {
  Check();
  free(block);
}

/* 8000 Hz mono 16-bit PCM, four frames. */
static int WriteSound(const char* path) {
  static const unsigned char wave[] = {
      'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
      0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 0xFF, 0xFF,
      0, 0x10, 0, 0xF0};
  FILE* file = fopen(path, "wb");
  if (file == NULL) return 0;
  int ok = fwrite(wave, 1, sizeof wave, file) == sizeof wave;
  return fclose(file) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc < 2 || !WriteSound(argv[1])) return 2;
  if (TAVRIK_SetFileCallbacks(Open, Seek, Read, Close) != 1) return 4;
  if (TAVRIK_SetMemoryCallbacks(Alloc, Free) != 1) return 4;
  /* One sound read whole into memory, one streamed from its file. */
  if (TAVRIK_Sample_LoadFile(argv[1], 1, NULL) <= 0) return 5;
  if (TAVRIK_Sample_LoadFile(argv[1], 0, NULL) <= 0) return 5;
  mainReturned = 1;
  return 0;
}
