#pragma once

#include <QImage>
#include <QWidget>

// Shows one picture: scaled to fit with its aspect ratio kept and centred, or stretched to the
// whole box.
class PictureBox : public QWidget {
    Q_OBJECT
  public:
    enum class Fit { KeepAspectCentred, Stretch };

    explicit PictureBox(Fit fit, QWidget* parent = nullptr);

    const QImage& picture() const { return picture_; }
    void setPicture(const QImage& picture);
    // Where the picture is drawn inside the box (empty when there is none).
    QRect pictureRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Fit fit_;
    QImage picture_;
};
