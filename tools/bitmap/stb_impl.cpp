// The one translation unit that holds the stb image decoder and encoder.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_PNM  // netpbm files are decoded by tobitmap itself
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
