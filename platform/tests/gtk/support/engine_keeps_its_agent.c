/* Loaded with LD_PRELOAD into the real program for one test: the engine
 * takes no user agent, as it does without a word when an agent breaks the
 * header grammar. The program must then refuse the window, which makes its
 * setup step fail. */
typedef struct _WebKitSettings WebKitSettings;

void webkit_settings_set_user_agent(WebKitSettings* settings, const char* user_agent) {
  (void)settings;
  (void)user_agent;
}
