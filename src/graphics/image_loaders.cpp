/*
 * Implements the size limits of a loadable picture and the composite loader. CreateDefault
 * registers the PNG, JPEG and PSD decoders. Load and LoadFile hand one stream to each loader in
 * turn and stop at the first that returns false. Note keeps the most telling problem from the
 * loaders that failed, so m_problem ends as NONE on success or as the best reason for the caller's
 * log.
 */
#include <algorithm>

#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"

namespace velmora {

SImageProblem SImageProblem::TooLarge(int64_t width, int64_t height) {
    // The byte limit is shown in whole MiB, rounded down by the 20-bit shift.
    return SImageProblem{TOO_LARGE, std::to_string(width) + " x " + std::to_string(height) + " (at most " +
                                        std::to_string(CSurface::kMaxDimension) + " x " +
                                        std::to_string(CSurface::kMaxDimension) + " and " +
                                        std::to_string(CSurface::kMaxBytes >> 20) + " MiB)"};
}

bool SImageProblem::Fits(int64_t width, int64_t height) {
    // The product is taken in 64 bits, so a header's 32-bit width and height cannot overflow
    // before the comparison with kMaxBytes.
    return width <= CSurface::kMaxDimension && height <= CSurface::kMaxDimension &&
           width * height * 4 <= CSurface::kMaxBytes;
}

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
    // Duplicates are found by pointer identity, and adding one again still returns false.
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end()) m_loaders.push_back(loader);
    return false;
}

void CImageLoaders::Note(const IImageLoader& loader) {
    // The first DAMAGED or TOO_LARGE problem stays. For example, PNG UNKNOWN_FORMAT, then JPEG
    // DAMAGED, then PSD UNKNOWN_FORMAT keeps the JPEG's problem.
    SImageProblem problem = loader.Problem();
    // A loader that knew the format says more than one that did not.
    if (m_problem.kind == SImageProblem::NONE || m_problem.kind == SImageProblem::NOT_FOUND ||
        (m_problem.kind == SImageProblem::UNKNOWN_FORMAT && problem.kind != SImageProblem::NONE))
        m_problem = std::move(problem);
}

bool CImageLoaders::Load(ISurface& surface, CFile& stream) {
    // Starts at UNKNOWN_FORMAT, so that is what is reported when no loader is registered or none
    // knows the stream.
    m_problem = SImageProblem{SImageProblem::UNKNOWN_FORMAT, ""};
    for (const auto& loader : m_loaders) {
        if (!loader->Load(surface, stream)) {
            m_problem = SImageProblem();
            return false;
        }
        Note(*loader);
    }
    return true;
}

bool CImageLoaders::LoadFile(ISurface& surface, const std::string& name) {
    // Stays NOT_FOUND until name or one of its extension variants opens; then Note replaces it
    // with the first loader's problem.
    m_problem = SImageProblem{SImageProblem::NOT_FOUND, ""};
    if (!m_files) return true;
    std::shared_ptr<CFile> file = m_files->Create();
    if (!file) return true;
    // Open, like the loaders, returns true on failure, so this branch runs when name itself
    // opened.
    if (!file->Open(name)) {
        m_problem = SImageProblem{SImageProblem::UNKNOWN_FORMAT, ""};
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            const std::string extension = name.substr(dot + 1);
            for (const auto& loader : m_loaders) {
                std::vector<std::string> extensions;
                loader->Extensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
                if (!loader->Load(surface, *file)) {
                    m_problem = SImageProblem();
                    return false;
                }
                Note(*loader);
            }
        }
        // Load resets m_problem, so the claiming loaders' verdict is saved here and restored
        // unless none of them knew the format.
        const SImageProblem claimed = m_problem;
        if (!Load(surface, *file)) return false;
        // The loader the extension named knew the file best.
        if (claimed.kind != SImageProblem::UNKNOWN_FORMAT) m_problem = claimed;
        return true;
    }
    for (const auto& loader : m_loaders) {
        std::vector<std::string> extensions;
        loader->Extensions(extensions);
        for (const std::string& extension : extensions) {
            // Each extension gets a fresh file object, so a candidate opened for one name is never
            // reused for the next.
            std::shared_ptr<CFile> candidate = m_files->Create();
            if (candidate->Open(name + "." + extension)) continue;
            if (!loader->Load(surface, *candidate)) {
                m_problem = SImageProblem();
                return false;
            }
            Note(*loader);
        }
    }
    return true;
}

}  // namespace velmora
