// The test programs' environment: GStreamer initialised and the plugin
// under test loaded for the whole run.
#ifndef SCRIVEL_GST_TESTS_PLUGIN_ENVIRONMENT_H
#define SCRIVEL_GST_TESTS_PLUGIN_ENVIRONMENT_H

#include <gst/gst.h>
#include <gtest/gtest.h>

class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gst_init(nullptr, nullptr);
        GError *error = nullptr;
        plugin_ = gst_plugin_load_file(SCRIVEL_GST_PLUGIN, &error);
        ASSERT_NE(plugin_, nullptr) << (error ? error->message : "?");
    }
    void TearDown() override {
        if (plugin_) gst_object_unref(plugin_);
    }

private:
    GstPlugin *plugin_ = nullptr;
};

#endif  // SCRIVEL_GST_TESTS_PLUGIN_ENVIRONMENT_H
