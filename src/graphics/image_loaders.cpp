#include <algorithm>

#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"

namespace velmora {

CImageLoaders::CImageLoaders(std::shared_ptr<CVelmoraPackFileFactory> files) : m_files(std::move(files)) {}

std::shared_ptr<CImageLoaders> CImageLoaders::CreateDefault(std::shared_ptr<CVelmoraPackFileFactory> files) {
    auto loaders = std::make_shared<CImageLoaders>(std::move(files));
    loaders->AddLoader(std::make_shared<CPng>());
    loaders->AddLoader(std::make_shared<CJpg>());
    loaders->AddLoader(std::make_shared<CPsdLoader>());
    return loaders;
}

bool CImageLoaders::AddLoader(std::shared_ptr<IImageLoader> loader) {
    if (!loader) return true;
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end()) m_loaders.push_back(loader);
    return false;
}

bool CImageLoaders::Load(ISurface& surface, CFile& stream) {
    for (const auto& loader : m_loaders)
        if (!loader->Load(surface, stream)) return false;
    return true;
}

bool CImageLoaders::LoadFile(ISurface& surface, const std::string& name) {
    if (!m_files) return true;
    std::shared_ptr<CFile> file = m_files->Create();
    if (!file) return true;
    if (!file->Open(name)) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            const std::string extension = name.substr(dot + 1);
            for (const auto& loader : m_loaders) {
                std::vector<std::string> extensions;
                loader->Extensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end() &&
                    !loader->Load(surface, *file))
                    return false;
            }
        }
        return Load(surface, *file);
    }
    for (const auto& loader : m_loaders) {
        std::vector<std::string> extensions;
        loader->Extensions(extensions);
        for (const std::string& extension : extensions) {
            std::shared_ptr<CFile> candidate = m_files->Create();
            if (!candidate->Open(name + "." + extension) && !loader->Load(surface, *candidate)) return false;
        }
    }
    return true;
}

}  // namespace velmora
