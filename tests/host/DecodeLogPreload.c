/* Preloaded into the test host by the host tests of the editor's pictures (never shipped):
   every picture the plug-in decodes goes through the system's libpng (its simplified reader,
   png_image_finish_read) or libjpeg (jpeg_start_decompress, then its scanlines), so this sees
   each decode from outside the plug-in. Each one appends a line to the file that
   AURELITH_DECODE_LOG names:

       <png|jpeg> <width> <height> <1 on the process's main thread, else 0> <milliseconds> <bytes>

   <bytes> is the address of the picture's bytes as the decoder was handed them (the built-in
   table's own, or the bytes a picture from a file keeps until it goes): the same picture
   decoded twice shows the same address. The test host runs its message thread on the main
   thread. A line is written whole by one write, so the lines of decodes on several threads
   never mix, and a host that is killed leaves the line of every decode it finished. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <jpeglib.h>

/* A decode's begin and its end run on one thread, one after the other. */
static __thread const void* pngBytes;
static __thread const void* jpegBytes;

static void* real (const char* name)
{
    void* function = dlsym (RTLD_NEXT, name);
    if (function == NULL)
        abort();
    return function;
}

static double nowMs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

static void logDecode (const char* kind, unsigned width, unsigned height, double ms, const void* bytes)
{
    const char* path = getenv ("AURELITH_DECODE_LOG");
    if (path == NULL || *path == '\0')
        return;
    char line[200];
    const int onMain = (pid_t) syscall (SYS_gettid) == getpid();
    const int length = snprintf (line, sizeof line, "%s %u %u %d %.3f %p\n", kind, width, height, onMain, ms, bytes);
    const int file = open (path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    if (length > 0 && length < (int) sizeof line)
        (void) !write (file, line, (size_t) length);
    close (file);
}

int png_image_begin_read_from_memory (png_imagep image, png_const_voidp memory, size_t size)
{
    static int (*begin) (png_imagep, png_const_voidp, size_t);
    if (begin == NULL)
        begin = (int (*) (png_imagep, png_const_voidp, size_t)) real ("png_image_begin_read_from_memory");
    pngBytes = memory;
    return begin (image, memory, size);
}

int png_image_finish_read (png_imagep image, png_const_colorp background, void* buffer, png_int_32 row_stride, void* colormap)
{
    static int (*finish) (png_imagep, png_const_colorp, void*, png_int_32, void*);
    if (finish == NULL)
        finish = (int (*) (png_imagep, png_const_colorp, void*, png_int_32, void*)) real ("png_image_finish_read");
    const unsigned width = image->width, height = image->height;
    const double start = nowMs();
    const int result = finish (image, background, buffer, row_stride, colormap);
    logDecode ("png", width, height, nowMs() - start, pngBytes);
    return result;
}

void jpeg_mem_src (j_decompress_ptr info, const unsigned char* buffer, unsigned long size)
{
    static void (*source) (j_decompress_ptr, const unsigned char*, unsigned long);
    if (source == NULL)
        source = (void (*) (j_decompress_ptr, const unsigned char*, unsigned long)) real ("jpeg_mem_src");
    jpegBytes = buffer;
    source (info, buffer, size);
}

boolean jpeg_start_decompress (j_decompress_ptr info)
{
    static boolean (*start) (j_decompress_ptr);
    if (start == NULL)
        start = (boolean (*) (j_decompress_ptr)) real ("jpeg_start_decompress");
    const boolean result = start (info);
    if (result)
        logDecode ("jpeg", info->output_width, info->output_height, 0.0, jpegBytes);
    return result;
}
