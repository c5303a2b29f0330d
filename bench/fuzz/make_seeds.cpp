// Writes seed inputs for the fuzz targets into a folder: the capacity word,
// then a packed form made by the project's own encoder.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/pckcodec.h"

// The layout is the one DecoderInput_Split takes apart: four bytes of capacity in the machine's
// byte order, then the packed bytes up to the end.
static void writeSeed(const std::string& folder, int index, uint32_t capacity, const std::vector<uint8_t>& packed) {
    std::string path = folder + "/seed-" + std::to_string(index);
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    fwrite(&capacity, 4, 1, file);
    fwrite(packed.data(), 1, packed.size(), file);
    fclose(file);
}

static std::vector<uint8_t> encode(const std::vector<uint8_t>& data) {
    // Room for the encoder to work in, cut to the packed length afterwards: 40 input bytes get
    // 580.
    std::vector<uint8_t> out(300 + data.size() * 7);
    uint32_t packed = 0;
    if (!PckCodec_EncodeHuffmanRle(static_cast<uint32_t>(out.size()), out.data(), static_cast<uint32_t>(data.size()),
                                   data.data(), &packed, nullptr)) {
        return {};
    }
    out.resize(packed);
    return out;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string target = argv[1], folder = argv[2];
    std::vector<std::vector<uint8_t>> inputs = {{1}, std::vector<uint8_t>(40, 7), {0, 1, 0, 1, 0, 1, 2}};
    std::vector<uint8_t> text;
    // The text has 27 characters, so the index wraps before the terminator and no zero byte enters
    // the seed.
    for (int i = 0; i < 2000; ++i) text.push_back(static_cast<uint8_t>("packed entries of the game "[i % 27]));
    inputs.push_back(text);
    int index = 0;
    if (target == "decode_field_grid") {
        for (uint32_t side : {1u, 3u, 7u}) {
            // A 512-byte header and 16 bytes per cell: side 3 gives 656 bytes.
            std::vector<uint8_t> image(512 + 16 * side * side, 0);
            memcpy(image.data(), "fld", 4);
            memcpy(image.data() + 184, &side, 4);
            memcpy(image.data() + 188, &side, 4);
            for (size_t i = 512; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 5);
            // The encoded stream follows a 16-byte prefix whose first word is the unpacked image's
            // size; the other twelve bytes stay zero.
            std::vector<uint8_t> packed(16, 0);
            uint32_t size = static_cast<uint32_t>(image.size());
            memcpy(packed.data(), &size, 4);
            std::vector<uint8_t> stream = encode(image);
            packed.insert(packed.end(), stream.begin(), stream.end());
            // The capacity counts 128 bytes per cell where the image has 16, so side 3 asks for
            // 1664.
            writeSeed(folder, index++, 512 + 128 * side * side, packed);
        }
        return 0;
    }
    for (const std::vector<uint8_t>& input : inputs) {
        // The capacity is the unpacked length in both cases; decode_stored takes the bytes as they
        // are, other targets the encoded form.
        writeSeed(folder, index++, static_cast<uint32_t>(input.size()),
                  target == "decode_stored" ? input : encode(input));
    }
    return 0;
}
