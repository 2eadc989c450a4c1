// The one translation unit that holds the stb image decoder and encoder.
// The decoder takes only the formats no packaged, maintained library here
// decodes: PNG goes to libpng, JPEG to libjpeg-turbo and netpbm files to
// tobitmap's own code.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
