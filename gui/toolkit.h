#ifndef DISCARA_GUI_TOOLKIT_H
#define DISCARA_GUI_TOOLKIT_H

/* A small window and widget toolkit that owns no pixels and never
 * allocates. Every pixel goes through the pixel-set callback handed to
 * UI_Init; every record (context, windows, object tables, widgets, texts,
 * fonts, bitmaps) lives in storage the caller provides and keeps alive
 * while the toolkit refers to it. Nothing is clipped: the callback must
 * ignore coordinates outside its surface.
 *
 * Coordinates are signed 32-bit, x to the right, y downwards, (0, 0) the
 * top-left pixel; rectangles include both corner rows and columns.
 *
 * All functions work on the current context (the last one given to UI_Init
 * or UI_SelectGUI). The toolkit is single-threaded; the one exception is
 * UI_WaitForUpdate, which may wait on another thread for UI_Update. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Basic types                                                          */
/* ------------------------------------------------------------------ */

/* 0x00RRGGBB, handed to the pixel-set callback unchanged. */
typedef uint32_t UI_Color;

typedef int32_t UI_Result;
enum
{
   UI_OK = 0,
   UI_FAIL = -1
};

typedef void (*UI_PixelSetFunction)(int32_t x, int32_t y, UI_Color colour);

typedef struct UI_Area
{
   int32_t x_start;
   int32_t y_start;
   int32_t x_end;
   int32_t y_end;
} UI_Area;

typedef struct UI_Window UI_Window;
typedef struct UI_Object UI_Object;
typedef struct UI_Message UI_Message;

/* ------------------------------------------------------------------ */
/* Context, accelerators and primitives                                 */
/* ------------------------------------------------------------------ */

/* Accelerator slots and the signature each slot's function has. */
enum
{
   UI_ACCEL_LINE = 0, /* UI_AccelLineFunction, replaces the software line */
   UI_ACCEL_FILL = 1, /* UI_AccelFillFunction, replaces the software fill */
   UI_ACCEL_AREA = 2, /* UI_AccelAreaFunction, takes the pixels of a glyph */
   UI_ACCEL_SLOTS = 3
};
enum
{
   UI_ACCEL_REGISTERED = 0x01,
   UI_ACCEL_ENABLED = 0x02
};

typedef UI_Result (*UI_AccelLineFunction)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);
typedef UI_Result (*UI_AccelFillFunction)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);
/* Receives one colour per pixel of the opened rectangle, row by row. */
typedef void (*UI_PixelPushFunction)(UI_Color colour);
typedef UI_PixelPushFunction (*UI_AccelAreaFunction)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

/* A slot stores any of the three kinds; UI_DriverRegister takes it cast to
 * this generic function type and the toolkit casts it back by slot. */
typedef void (*UI_DriverFunction)(void);

typedef struct UI_Driver
{
   UI_DriverFunction fn;
   uint8_t flags; /* UI_ACCEL_REGISTERED, UI_ACCEL_ENABLED */
} UI_Driver;

typedef struct UI_Touch
{
   uint8_t pressed; /* non-zero while pressed */
   int32_t x;       /* -1: the sample has no position */
   int32_t y;
} UI_Touch;

typedef struct UI_Console
{
   int32_t cursor_x; /* x of the last character written */
   int32_t cursor_y; /* top of the current line */
   int32_t x_start;
   int32_t y_start;
   int32_t x_end;
   int32_t y_end;
   UI_Color forecolor;
   UI_Color backcolor;
} UI_Console;

enum
{
   UI_FONT_1BPP = 0,
   UI_FONT_8BPP = 1
};

typedef struct UI_Font
{
   const uint8_t *glyphs; /* glyph table, layout given by kind */
   int32_t kind;          /* UI_FONT_1BPP or UI_FONT_8BPP */
   int32_t char_width;    /* cell width in pixels */
   int32_t char_height;   /* cell height in rows */
   uint32_t first_char;   /* first code the table holds */
   uint32_t last_char;    /* last code the table holds */
   const uint8_t *widths; /* drawn width per code - first_char, or null */
} UI_Font;

enum
{
   UI_GUI_WAITING = 0x01
};

/* A frame buffer of 32-bit pixels that the pixel-set callback writes,
 * rows `stride` pixels apart: made known with UI_SurfaceSet, so that glyph
 * rows can be stored straight into it. */
typedef struct UI_Surface
{
   uint32_t *pixels; /* null: no surface known */
   int32_t width;
   int32_t height;
   int32_t stride;
} UI_Surface;

typedef struct UI_Gui
{
   UI_PixelSetFunction set_pixel;
   int32_t x_dim;
   int32_t y_dim;
   UI_Touch touch;
   UI_Window *requested_window;
   UI_Window *active_window;
   UI_Window *previous_window;
   UI_Console console;
   UI_Font font; /* a copy of the current font; windows and boxes point here */
   int8_t h_space;
   int8_t v_space;
   UI_Color forecolor;
   UI_Color backcolor;
   UI_Color screen_color;
   uint8_t flags; /* UI_GUI_WAITING; shared with a waiting thread */
   UI_Driver accel[UI_ACCEL_SLOTS];
   UI_Surface surface; /* last, behind the fields hosts rely on; null until UI_SurfaceSet */
} UI_Gui;

/* Fills the context with its defaults and makes it current. Touch sample,
 * console colours, the font's kind and flags keep what the storage held,
 * so place a context in zero-initialised storage. Returns 1. */
int32_t UI_Init(UI_Gui *gui, UI_PixelSetFunction set_pixel, int32_t x_dim, int32_t y_dim);
/* Makes an initialised context current. Returns 1. */
int32_t UI_SelectGUI(UI_Gui *gui);
int32_t UI_GetXDim(void);
int32_t UI_GetYDim(void);
void UI_SetForecolor(UI_Color colour);
void UI_SetBackcolor(UI_Color colour);

/* Slots above 2 are ignored. Registering also enables the slot. */
void UI_DriverRegister(uint8_t slot, UI_DriverFunction fn);

/* Tells the current context that its pixel-set callback stores every pixel
 * inside width x height at pixels[y * stride + x] and drops every other
 * one. Glyphs not taken by an enabled UI_ACCEL_AREA slot are then written
 * a row at a time into the surface, with the same pixels as the callback
 * would store. A null pixels pointer (or a size of 0) forgets the surface;
 * UI_Init starts without one. The surface stays the caller's. */
void UI_SurfaceSet(uint32_t *pixels, int32_t width, int32_t height, int32_t stride);
void UI_DriverEnable(uint8_t slot);
void UI_DriverDisable(uint8_t slot);

/* Returns once UI_Update has run on another thread (or in an interrupt).
 * On a single thread it never returns. */
void UI_WaitForUpdate(void);

void UI_DrawPixel(int32_t x, int32_t y, UI_Color colour);
void UI_DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);
void UI_DrawFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);
void UI_FillFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);
void UI_FillScreen(UI_Color colour);
void UI_DrawMesh(int32_t x1, int32_t y1, int32_t x2, int32_t y2, UI_Color colour);

/* ------------------------------------------------------------------ */
/* Fonts and text                                                       */
/* ------------------------------------------------------------------ */

enum
{
   UI_ALIGN_LEFT = 0x01,
   UI_ALIGN_HCENTER = 0x02,
   UI_ALIGN_VCENTER = 0x10,
   UI_ALIGN_BOTTOM = 0x20
};

typedef struct UI_Text
{
   const char *str;
   const UI_Font *font;
   UI_Area area;
   UI_Color forecolor;
   UI_Color backcolor;
   uint8_t alignment;
   int32_t h_space; /* gap after each character, pixels */
   int32_t v_space; /* gap between lines, pixels */
} UI_Text;

/* The built-in font: 256 glyphs of 8 x 8 pixels in code page 437
 * arrangement, one byte per row, bit 0 the leftmost pixel. */
extern const uint8_t font_8x8[2048];
extern const UI_Font FONT_8X8;

/* Copies the record into the context. */
void UI_FontSelect(const UI_Font *font);
void UI_FontSetHSpace(int8_t space);
void UI_FontSetVSpace(int8_t space);

void UI_PutChar(uint8_t c, int32_t x, int32_t y, UI_Color fc, UI_Color bc);
void UI_PutString(int32_t x, int32_t y, const char *str);

void UI_ConsoleSetArea(int32_t x_start, int32_t y_start, int32_t x_end, int32_t y_end);
void UI_ConsoleSetForecolor(UI_Color colour);
void UI_ConsoleSetBackcolor(UI_Color colour);
void UI_ConsolePutString(const char *str);

/* The glyph renderer behind every text path. */
void _UI_PutChar(uint8_t c, int32_t x, int32_t y, UI_Color fc, UI_Color bc, const UI_Font *font);
/* Aligned multi-line text inside a rectangle. */
void _UI_PutText(const UI_Text *text);

/* ------------------------------------------------------------------ */
/* Windows                                                              */
/* ------------------------------------------------------------------ */

enum
{
   UI_WND_CREATED = 0x02,
   UI_WND_SHOWN = 0x08,
   UI_WND_DIRTY = 0x20,
   UI_WND_TITLE_ONLY = 0x40
};
enum
{
   UI_WND_FRAME_3D = 0x01,
   UI_WND_HAS_TITLE = 0x02
};

/* Receives every message about a window's objects; the message lives only
 * for the duration of the call. */
typedef void (*UI_WindowCallback)(UI_Message *msg);

typedef struct UI_Title
{
   const char *text; /* referenced, never copied; null: no text */
   const UI_Font *font;
   int8_t h_space;
   int8_t v_space;
   uint8_t alignment;
   UI_Color text_color;          /* while the window is active */
   UI_Color color;               /* bar, while active */
   UI_Color inactive_text_color; /* while not active */
   UI_Color inactive_color;      /* bar, while not active */
   uint8_t height;               /* bar height in pixels */
} UI_Title;

struct UI_Window
{
   uint8_t object_count;
   UI_Object *objects; /* caller-owned table of object_count slots */
   uint8_t state;
   UI_Color forecolor; /* default text colour of new widgets */
   UI_Color backcolor; /* body colour, also erases hidden objects */
   int32_t x_start;
   int32_t y_start;
   int32_t x_end;
   int32_t y_end;
   uint8_t style;
   UI_Title title;
   UI_WindowCallback callback; /* required */
};

/* Window frame and widget palettes: outer, middle and inner ring, each as
 * top, left, bottom, right. */
extern const UI_Color pal_window[12];
extern const UI_Color pal_button_pressed[12];
extern const UI_Color pal_button_released[12];
extern const UI_Color pal_checkbox_pressed[12];
extern const UI_Color pal_checkbox_released[12];

UI_Result UI_WindowCreate(UI_Window *wnd, UI_Object *objects, uint8_t count, UI_WindowCallback callback);
UI_Result UI_WindowDelete(UI_Window *wnd);
UI_Result UI_WindowShow(UI_Window *wnd);
UI_Result UI_WindowHide(UI_Window *wnd);
UI_Result UI_WindowResize(UI_Window *wnd, int32_t x_start, int32_t y_start, int32_t x_end, int32_t y_end);
UI_Result UI_WindowAlert(UI_Window *wnd);

UI_Result UI_WindowSetForeColor(UI_Window *wnd, UI_Color colour);
UI_Result UI_WindowSetBackColor(UI_Window *wnd, UI_Color colour);
UI_Result UI_WindowSetTitleTextColor(UI_Window *wnd, UI_Color colour);
UI_Result UI_WindowSetTitleColor(UI_Window *wnd, UI_Color colour);
UI_Result UI_WindowSetTitleInactiveTextColor(UI_Window *wnd, UI_Color colour);
UI_Result UI_WindowSetTitleInactiveColor(UI_Window *wnd, UI_Color colour);
UI_Result UI_WindowSetTitleText(UI_Window *wnd, const char *text);
UI_Result UI_WindowSetTitleTextFont(UI_Window *wnd, const UI_Font *font);
UI_Result UI_WindowSetTitleTextHSpace(UI_Window *wnd, int8_t space);
UI_Result UI_WindowSetTitleTextVSpace(UI_Window *wnd, int8_t space);
UI_Result UI_WindowSetTitleTextAlignment(UI_Window *wnd, uint8_t alignment);
UI_Result UI_WindowSetTitleHeight(UI_Window *wnd, uint8_t height);
UI_Result UI_WindowSetXStart(UI_Window *wnd, int32_t x_start);
UI_Result UI_WindowSetYStart(UI_Window *wnd, int32_t y_start);
UI_Result UI_WindowSetXEnd(UI_Window *wnd, int32_t x_end);
UI_Result UI_WindowSetYEnd(UI_Window *wnd, int32_t y_end);
UI_Result UI_WindowSetStyle(UI_Window *wnd, uint8_t style);

/* Getters yield 0 (null) for a null or not created window, the coordinate
 * getters -1. */
UI_Color UI_WindowGetForeColor(const UI_Window *wnd);
UI_Color UI_WindowGetBackColor(const UI_Window *wnd);
UI_Color UI_WindowGetTitleTextColor(const UI_Window *wnd);
UI_Color UI_WindowGetTitleColor(const UI_Window *wnd);
UI_Color UI_WindowGetTitleInactiveTextColor(const UI_Window *wnd);
UI_Color UI_WindowGetTitleInactiveColor(const UI_Window *wnd);
const char *UI_WindowGetTitleText(const UI_Window *wnd);
const UI_Font *UI_WindowGetTitleTextFont(const UI_Window *wnd);
int8_t UI_WindowGetTitleTextHSpace(const UI_Window *wnd);
int8_t UI_WindowGetTitleTextVSpace(const UI_Window *wnd);
uint8_t UI_WindowGetTitleTextAlignment(const UI_Window *wnd);
uint8_t UI_WindowGetTitleHeight(const UI_Window *wnd);
int32_t UI_WindowGetXStart(const UI_Window *wnd);
int32_t UI_WindowGetYStart(const UI_Window *wnd);
int32_t UI_WindowGetXEnd(const UI_Window *wnd);
int32_t UI_WindowGetYEnd(const UI_Window *wnd);
uint8_t UI_WindowGetStyle(const UI_Window *wnd);

/* The body rectangle (inside frame and title bar). */
UI_Result UI_WindowGetArea(const UI_Window *wnd, UI_Area *area);
/* Coordinate differences, one less than the pixel counts; 0 when refused. */
int32_t UI_WindowGetOuterWidth(const UI_Window *wnd);
int32_t UI_WindowGetOuterHeight(const UI_Window *wnd);
int32_t UI_WindowGetInnerWidth(const UI_Window *wnd);
int32_t UI_WindowGetInnerHeight(const UI_Window *wnd);

/* Switches to the requested window, repaints the active one if marked and
 * runs the touch, update and event passes over its objects. */
void UI_Update(void);

void _UI_WindowUpdate(UI_Window *wnd);
UI_Result _UI_WindowDrawTitle(UI_Window *wnd);
UI_Result _UI_WindowClear(UI_Window *wnd);
/* Three rings with palette[4k .. 4k + 3] = top, left, bottom, right. */
void _UI_DrawObjectFrame(int32_t xs, int32_t ys, int32_t xe, int32_t ye, const UI_Color *palette);

/* ------------------------------------------------------------------ */
/* Objects, events and text boxes                                       */
/* ------------------------------------------------------------------ */

enum
{
   UI_OBJ_FREE = 0x01,
   UI_OBJ_INITIALISED = 0x02,
   UI_OBJ_SHOWN = 0x08,
   UI_OBJ_DIRTY = 0x20,   /* the update function must run */
   UI_OBJ_REPAINT = 0x40, /* the content must be painted, not only the frame */
   UI_OBJ_TOUCHABLE = 0x80
};

enum
{
   UI_KIND_BUTTON = 1,
   UI_KIND_TEXTBOX = 2,
   UI_KIND_IMAGE = 3,
   UI_KIND_CHECKBOX = 4
};

enum
{
   UI_TOUCH_NEW = 0x01,
   UI_TOUCH_DOWN_INSIDE = 0x02,
   UI_TOUCH_DOWN_OUTSIDE = 0x04,
   UI_TOUCH_UP_INSIDE = 0x08,
   UI_TOUCH_UP_OUTSIDE = 0x10,
   UI_TOUCH_INSIDE = 0x20,
   UI_TOUCH_HELD = 0x40,
   UI_TOUCH_CLICK = 0x80
};

enum
{
   UI_EVENT_NONE = 0,
   UI_EVENT_CLICK = 1,
   UI_EVENT_BEFORE_DRAW = 2,
   UI_EVENT_AFTER_DRAW = 3,
   UI_EVENT_DOWN = 4,
   UI_EVENT_UP = 5
};

enum
{
   UI_MSG_OBJECT = 2
};

typedef void (*UI_ObjectUpdate)(UI_Window *wnd, UI_Object *obj);

struct UI_Object
{
   uint8_t state; /* UI_OBJ_ bits */
   uint8_t touch; /* UI_TOUCH_ bits */
   UI_ObjectUpdate update;
   UI_Area abs_area; /* last placement on the screen, -1s until painted */
   UI_Area rel_area; /* relative to the top-left corner of the body */
   uint8_t kind;
   uint8_t id;
   uint8_t event; /* pending event for the window callback */
   void *widget;  /* UI_Textbox, UI_Button, UI_Checkbox or UI_Image */
};

/* source: during the event pass, a pointer to a variable holding the
 * object's address; in draw notifications, the object itself. */
struct UI_Message
{
   uint8_t kind; /* UI_MSG_OBJECT */
   uint8_t object_kind;
   uint8_t object_id;
   uint8_t event;
   void *source;
};

typedef struct UI_Textbox
{
   const char *text; /* referenced, never copied */
   const UI_Font *font;
   uint8_t style;
   UI_Color forecolor;
   UI_Color backcolor;
   uint8_t alignment;
   int8_t h_space;
   int8_t v_space;
} UI_Textbox;

UI_Object *_UI_GetFreeObject(UI_Window *wnd);
UI_Object *_UI_SearchObject(UI_Window *wnd, uint8_t kind, uint8_t id);
/* Only a hidden object that has passed one UI_Update can be deleted. */
UI_Result _UI_DeleteObject(UI_Window *wnd, uint8_t kind, uint8_t id);

void UI_TouchUpdate(int32_t x, int32_t y, uint8_t pressed);

void _UI_ProcessTouchData(UI_Window *wnd);
void _UI_UpdateObjects(UI_Window *wnd);
void _UI_HandleEvents(UI_Window *wnd);
void _UI_SendObjectPrerenderEvent(UI_Window *wnd, UI_Object *obj);
void _UI_SendObjectPostrenderEvent(UI_Window *wnd, UI_Object *obj);

UI_Result UI_TextboxCreate(UI_Window *wnd, UI_Textbox *txb, uint8_t id, int32_t x_start, int32_t y_start,
                           int32_t x_end, int32_t y_end);
UI_Result UI_TextboxDelete(UI_Window *wnd, uint8_t id);
UI_Result UI_TextboxShow(UI_Window *wnd, uint8_t id);
UI_Result UI_TextboxHide(UI_Window *wnd, uint8_t id);
UI_Result UI_TextboxSetText(UI_Window *wnd, uint8_t id, const char *str);
UI_Result UI_TextboxSetFont(UI_Window *wnd, uint8_t id, const UI_Font *font);
UI_Result UI_TextboxSetForeColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_TextboxSetBackColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_TextboxSetHSpace(UI_Window *wnd, uint8_t id, int8_t space);
UI_Result UI_TextboxSetVSpace(UI_Window *wnd, uint8_t id, int8_t space);
UI_Result UI_TextboxSetAlignment(UI_Window *wnd, uint8_t id, uint8_t alignment);
const char *UI_TextboxGetText(UI_Window *wnd, uint8_t id);
const UI_Font *UI_TextboxGetFont(UI_Window *wnd, uint8_t id);
UI_Color UI_TextboxGetForeColor(UI_Window *wnd, uint8_t id);
UI_Color UI_TextboxGetBackColor(UI_Window *wnd, uint8_t id);
int8_t UI_TextboxGetHSpace(UI_Window *wnd, uint8_t id);
int8_t UI_TextboxGetVSpace(UI_Window *wnd, uint8_t id);
uint8_t UI_TextboxGetAlignment(UI_Window *wnd, uint8_t id);

void _UI_TextboxUpdate(UI_Window *wnd, UI_Object *obj);

/* ------------------------------------------------------------------ */
/* Buttons, checkboxes and images                                       */
/* ------------------------------------------------------------------ */

enum
{
   UI_BTN_PRESSED = 0x01,
   UI_BTN_ALWAYS_REPAINT = 0x02
};
enum
{
   UI_BTN_3D = 0x01,
   UI_BTN_SWAP_COLORS = 0x02,
   UI_BTN_ALT_COLORS = 0x04,
   UI_BTN_NO_FRAME = 0x08,
   UI_BTN_NO_FILL = 0x10
};

typedef struct UI_Button
{
   uint8_t state; /* UI_BTN_PRESSED, UI_BTN_ALWAYS_REPAINT */
   uint8_t style; /* UI_BTN_3D ... UI_BTN_NO_FILL */
   UI_Color forecolor;
   UI_Color backcolor;
   UI_Color alternate_forecolor;
   UI_Color alternate_backcolor;
   const UI_Font *font;
   uint8_t alignment;
   int8_t h_space; /* kept for the accessors; labels use gaps of 2 */
   int8_t v_space;
   const char *text; /* referenced, never copied */
} UI_Button;

typedef struct UI_Checkbox
{
   uint8_t state;
   uint8_t style;
   UI_Color forecolor;
   UI_Color backcolor;
   UI_Color alternate_forecolor;
   UI_Color alternate_backcolor;
   const UI_Font *font;
   uint8_t alignment;
   int8_t h_space;
   int8_t v_space;
   const char *text;
   uint8_t checked; /* 0 clear, 1 checked */
} UI_Checkbox;

/* A bitmap: width x height pixels, row by row from the top, one 32-bit word
 * per pixel whose low 16 bits hold RGB565. Only bpp 16 is drawn. */
typedef struct UI_Bmp
{
   const uint32_t *pixels;
   uint32_t width;
   uint32_t height;
   uint8_t bpp;
} UI_Bmp;

enum
{
   UI_IMG_BMP = 1
};

typedef struct UI_Image
{
   const UI_Bmp *bmp;
   uint8_t kind; /* UI_IMG_BMP */
} UI_Image;

UI_Result UI_ButtonCreate(UI_Window *wnd, UI_Button *btn, uint8_t id, int32_t x_start, int32_t y_start,
                          int32_t x_end, int32_t y_end);
UI_Result UI_ButtonDelete(UI_Window *wnd, uint8_t id);
UI_Result UI_ButtonShow(UI_Window *wnd, uint8_t id);
UI_Result UI_ButtonHide(UI_Window *wnd, uint8_t id);
UI_Result UI_ButtonSetForeColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_ButtonSetBackColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_ButtonSetAlternateForeColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_ButtonSetAlternateBackColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_ButtonSetText(UI_Window *wnd, uint8_t id, const char *str);
UI_Result UI_ButtonSetFont(UI_Window *wnd, uint8_t id, const UI_Font *font);
UI_Result UI_ButtonSetHSpace(UI_Window *wnd, uint8_t id, int8_t space);
UI_Result UI_ButtonSetVSpace(UI_Window *wnd, uint8_t id, int8_t space);
UI_Result UI_ButtonSetAlignment(UI_Window *wnd, uint8_t id, uint8_t alignment);
UI_Result UI_ButtonSetStyle(UI_Window *wnd, uint8_t id, uint8_t style);
UI_Color UI_ButtonGetForeColor(UI_Window *wnd, uint8_t id);
UI_Color UI_ButtonGetBackColor(UI_Window *wnd, uint8_t id);
UI_Color UI_ButtonGetAlternateForeColor(UI_Window *wnd, uint8_t id);
UI_Color UI_ButtonGetAlternateBackColor(UI_Window *wnd, uint8_t id);
const char *UI_ButtonGetText(UI_Window *wnd, uint8_t id);
const UI_Font *UI_ButtonGetFont(UI_Window *wnd, uint8_t id);
int8_t UI_ButtonGetHSpace(UI_Window *wnd, uint8_t id);
int8_t UI_ButtonGetVSpace(UI_Window *wnd, uint8_t id);
uint8_t UI_ButtonGetAlignment(UI_Window *wnd, uint8_t id);
uint8_t UI_ButtonGetStyle(UI_Window *wnd, uint8_t id);

UI_Result UI_CheckboxCreate(UI_Window *wnd, UI_Checkbox *cb, uint8_t id, int32_t x_start, int32_t y_start,
                            int32_t x_end, int32_t y_end);
UI_Result UI_CheckboxDelete(UI_Window *wnd, uint8_t id);
UI_Result UI_CheckboxShow(UI_Window *wnd, uint8_t id);
UI_Result UI_CheckboxHide(UI_Window *wnd, uint8_t id);
UI_Result UI_CheckboxSetForeColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_CheckboxSetBackColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_CheckboxSetAlternateForeColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_CheckboxSetAlternateBackColor(UI_Window *wnd, uint8_t id, UI_Color colour);
UI_Result UI_CheckboxSetText(UI_Window *wnd, uint8_t id, const char *str);
UI_Result UI_CheckboxSetFont(UI_Window *wnd, uint8_t id, const UI_Font *font);
UI_Result UI_CheckboxSetHSpace(UI_Window *wnd, uint8_t id, int8_t space);
UI_Result UI_CheckboxSetVSpace(UI_Window *wnd, uint8_t id, int8_t space);
UI_Result UI_CheckboxSetAlignment(UI_Window *wnd, uint8_t id, uint8_t alignment);
UI_Result UI_CheckboxSetStyle(UI_Window *wnd, uint8_t id, uint8_t style);
UI_Result UI_CheckboxSetChecked(UI_Window *wnd, uint8_t id, uint8_t checked);
UI_Color UI_CheckboxGetForeColor(UI_Window *wnd, uint8_t id);
UI_Color UI_CheckboxGetBackColor(UI_Window *wnd, uint8_t id);
UI_Color UI_CheckboxGetAlternateForeColor(UI_Window *wnd, uint8_t id);
UI_Color UI_CheckboxGetAlternateBackColor(UI_Window *wnd, uint8_t id);
const char *UI_CheckboxGetText(UI_Window *wnd, uint8_t id);
const UI_Font *UI_CheckboxGetFont(UI_Window *wnd, uint8_t id);
int8_t UI_CheckboxGetHSpace(UI_Window *wnd, uint8_t id);
int8_t UI_CheckboxGetVSpace(UI_Window *wnd, uint8_t id);
uint8_t UI_CheckboxGetAlignment(UI_Window *wnd, uint8_t id);
uint8_t UI_CheckboxGetStyle(UI_Window *wnd, uint8_t id);
uint8_t UI_CheckboxGetChecked(UI_Window *wnd, uint8_t id);

UI_Result UI_ImageCreate(UI_Window *wnd, UI_Image *img, uint8_t id, int32_t x_start, int32_t y_start,
                         int32_t x_end, int32_t y_end);
UI_Result UI_ImageDelete(UI_Window *wnd, uint8_t id);
UI_Result UI_ImageShow(UI_Window *wnd, uint8_t id);
UI_Result UI_ImageHide(UI_Window *wnd, uint8_t id);
UI_Result UI_ImageSetBMP(UI_Window *wnd, uint8_t id, const UI_Bmp *bmp);

void _UI_ButtonUpdate(UI_Window *wnd, UI_Object *obj);
void _UI_CheckboxUpdate(UI_Window *wnd, UI_Object *obj);
void _UI_ImageUpdate(UI_Window *wnd, UI_Object *obj);

/* ------------------------------------------------------------------ */
/* Further primitives                                                   */
/* ------------------------------------------------------------------ */

/* Octants of an arc, counter-clockwise from east (screen up is -y). */
enum
{
   UI_ARC_E_NE = 0x01,
   UI_ARC_NE_N = 0x02,
   UI_ARC_N_NW = 0x04,
   UI_ARC_NW_W = 0x08,
   UI_ARC_W_SW = 0x10,
   UI_ARC_SW_S = 0x20,
   UI_ARC_S_SE = 0x40,
   UI_ARC_SE_E = 0x80
};

/* Nothing is drawn for a centre with a negative coordinate or r <= 0. */
void UI_DrawCircle(int32_t x0, int32_t y0, int32_t r, UI_Color colour);
void UI_FillCircle(int32_t x0, int32_t y0, int32_t r, UI_Color colour);
void UI_DrawArc(int32_t x0, int32_t y0, int32_t r, uint8_t octants, UI_Color colour);
void UI_DrawRoundFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, UI_Color colour);
void UI_FillRoundFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, UI_Color colour);
/* Top-left pixel at (x, y); nothing for a null bitmap, no pixels or bpp != 16. */
void UI_DrawBMP(int32_t x, int32_t y, const UI_Bmp *bmp);

#ifdef __cplusplus
}
#endif

#endif
