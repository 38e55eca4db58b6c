#include "image/bmp.h"
#include "image/file_output.h"

namespace qv {
namespace {

void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> encodeBmp(ImageView image) {
    std::vector<std::uint8_t> file;
    if (image.width <= 0 || image.height <= 0) return file;
    const std::int64_t n = static_cast<std::int64_t>(image.width) * 3;
    const std::int64_t rowLength = paddedRowLength(n);
    const std::int64_t fileSize = 54 + image.height * rowLength;
    file.reserve(static_cast<std::size_t>(fileSize));
    file.push_back('B');
    file.push_back('M');
    putU32(file, static_cast<std::uint32_t>(fileSize));
    putU16(file, 0);
    putU16(file, 0);
    putU32(file, 54);
    putU32(file, 40);
    putU32(file, static_cast<std::uint32_t>(image.width));
    putU32(file, static_cast<std::uint32_t>(image.height));
    putU16(file, 1);
    putU16(file, 24);
    putU32(file, 0);
    putU32(file, 0);
    putU32(file, 2840);
    putU32(file, 2840);
    putU32(file, 0);
    putU32(file, 0);
    for (int j = 0; j < image.height; ++j) {
        const std::uint8_t* in = image.pixel(0, image.height - 1 - j);
        for (int x = 0; x < image.width; ++x, in += 4) file.insert(file.end(), in, in + 3);
        file.insert(file.end(), static_cast<std::size_t>(rowLength - n), 0);
    }
    return file;
}

bool saveBmp(Console& console, ImageView image, const std::string& path) {
    console.print("Sauvegarde d'une image %s", path.c_str());
    if (image.width <= 0 || image.height <= 0) {
        console.print("Erreur : image vide, fichier %s non ecrit\n", path.c_str());
        return false;
    }
    if (!writeWholeFile(path, encodeBmp(image))) {
        console.print("Erreur : impossible d'ecrire le fichier %s\n", path.c_str());
        return false;
    }
    console.print(" FIN\n");
    return true;
}

}  // namespace qv
